// Keys as users' terminals send them, typed through the X server on a
// virtual display: st and PuTTY (pterm) in their default settings, and tmux
// and GNU screen at their default Esc delays inside xterm. What was typed is
// read back from NLK.APP at the end of a whole run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/e2e/xterm_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

// The answers of tests/fixtures/example.app, as typed: '\n' is Enter.
const std::string Title = "\n";
const std::string UpToTheName = "n";
const std::string Name = "Pat Example\n";
const std::string AfterTheName =
    "The Example Board\nSam Sample\n123 Any Street\nSampletown\n"
    "Anystate\nA1B 2C3\n555-0134\n555-0187\n\n"
    "yYyyNnnnn\n"
    "2\nExample BBS 1.0\nyExample Mail Door\n18\nNone\nnAny nearby hub\n";
const std::string Description = "A friendly board for programmers and readers of science fiction.";
// The date, and Enter at the end of the second screen.
const std::string AfterTheDescription = "03-15-1994\n\n";
constexpr int DescriptionLine = 29;  // 1-based, in NLK.APP

std::string Fixture() {
  std::string Text;
  EXPECT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Text));
  return Text;
}

// The example file with another description (its lines end in CR LF).
std::string FixtureWithDescription(const std::string& Text) {
  std::string File = Fixture();
  std::size_t At = 0;
  for (int Line = 1; Line < DescriptionLine; ++Line) At = File.find("\r\n", At) + 2;
  return File.replace(At, File.find("\r\n", At) - At, Text);
}

// The closing screen is up once NLK.APP is written; Enter there ends the run.
::testing::AssertionResult SavedAs(XtermSession& X, const std::string& Expected) {
  std::string Written;
  if (!WaitForFile(X.Dir + "/NLK.APP", Written)) {
    return ::testing::AssertionFailure() << "no NLK.APP written";
  }
  // Written whole before the closing screen shows.
  usleep(200 * 1000);
  ReadFile(X.Dir + "/NLK.APP", Written);
  XKeys(X, {"Return"});
  if (Written == Expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "NLK.APP holds:\n" << Written;
}

// --- st and PuTTY ---

struct TerminalCase {
  const char* Name;
  std::vector<std::string> Argv;  // the terminal, up to the option before the command
  const char* WindowClass;
};

// The program, its pid written first; keys go in once it has the terminal
// in raw mode, so that none is read by the line discipline before it.
bool WaitForRawMode(XtermSession& X) {
  std::string Pid;
  if (!WaitForFile(X.Dir + "/pid", Pid)) return false;
  const std::string Fd0 = "/proc/" + Pid + "/fd/0";
  for (int Tries = 0; Tries < 500; ++Tries) {
    char Tty[256];
    ssize_t N = readlink(Fd0.c_str(), Tty, sizeof Tty - 1);
    Spawned R;
    if (N > 0 &&
        RunCommand({"stty", "-F", std::string(Tty, static_cast<std::size_t>(N)), "-a"}, X.Dir, R) &&
        R.Stdout.find("-icanon") != std::string::npos) {
      return true;
    }
    usleep(10 * 1000);
  }
  ADD_FAILURE() << "the program never put its terminal in raw mode";
  return false;
}

// How the description's edit is ended: each key README names for it.
struct Ending {
  const char* Name;
  std::vector<std::string> Keys;
};

void PrintTo(const TerminalCase& C, std::ostream* Os) {
  *Os << C.Name;
}
void PrintTo(const Ending& E, std::ostream* Os) {
  *Os << E.Name;
}

class OtherTerminalTest : public ::testing::TestWithParam<std::tuple<TerminalCase, Ending>> {
 protected:
  void TearDown() override { StopXterm(X); }
  XtermSession X;
};

// The field editor's keys as the terminal sends them: the function keys and
// the keys without a command only beep, Home, End, Left, Right, Backspace,
// Del and Ins edit ("ab" becomes "xzw", as in the xterm test), the numeric
// keypad's - + * / type themselves, and each of Enter, Tab, Left at the first
// position and Right past the end ends the edit. A key decoded wrong, or its
// sequence's tail, changes what is stored.
TEST_P(OtherTerminalTest, FieldEditorKeysDoWhatReadmeSays) {
  const TerminalCase& T = std::get<0>(GetParam());
  const Ending& E = std::get<1>(GetParam());
  ASSERT_TRUE(
      StartOtherTerminal(X, T.Argv, T.WindowClass, "echo $$ > pid && exec " + ProgramCommand()));
  ASSERT_TRUE(WaitForRawMode(X));
  ASSERT_TRUE(XText(X, Title + UpToTheName + Name + AfterTheName));
  std::vector<std::string> Keys = {
      "F1",   "F2",   "F3",    "F4", "F5",          "F6",     "F7",          "F8",       "F9",
      "F10",  "F11",  "F12",   "Up", "Down",        "Prior",  "Next",        "a",        "b",
      "Home", "x",    "End",   "y",  "Left",        "Left",   "BackSpace",   "Delete",   "Insert",
      "z",    "Left", "Right", "w",  "KP_Subtract", "KP_Add", "KP_Multiply", "KP_Divide"};
  Keys.insert(Keys.end(), E.Keys.begin(), E.Keys.end());
  ASSERT_TRUE(XKeys(X, Keys));
  ASSERT_TRUE(XText(X, AfterTheDescription));
  EXPECT_TRUE(SavedAs(X, FixtureWithDescription("xzw-+*/")));
  // Nor was the terminal sent xterm's Alt mode, which st logs as unknown.
  std::string Log;
  ReadFile(X.Dir + "/xterm.log", Log);
  EXPECT_EQ(Log.find("1036"), std::string::npos) << Log;
}

std::vector<TerminalCase> OtherTerminals() {
  return {{"St", {"st", "-e"}, "st-256color"}, {"Putty", {"pterm", "-e"}, "pterm"}};
}

std::vector<Ending> Endings() {
  return {{"Enter", {"Return"}},
          {"Tab", {"Tab"}},
          {"LeftAtTheStart", {"Home", "Left"}},
          {"RightPastTheEnd", {"End", "Right"}}};
}

INSTANTIATE_TEST_SUITE_P(Terminals, OtherTerminalTest,
                         ::testing::Combine(::testing::ValuesIn(OtherTerminals()),
                                            ::testing::ValuesIn(Endings())),
                         [](const ::testing::TestParamInfo<std::tuple<TerminalCase, Ending>>& I) {
                           return std::string(std::get<0>(I.param).Name) + "_" +
                                  std::get<1>(I.param).Name;
                         });

// --- tmux and GNU screen, at their default Esc delays ---

// Each holds a lone Esc for a while (tmux 500 ms, screen 300 ms) and sends
// it with the next key when that comes sooner.
struct MultiplexerCase {
  const char* Name;
  const char* Start;  // run in xterm, in the session's directory, before the program's path
};

void PrintTo(const MultiplexerCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class EscDelayTest : public ::testing::TestWithParam<MultiplexerCase> {
 protected:
  void TearDown() override {
    // tmux's server outlives the xterm that ran its client; its socket is in
    // the directory StopXterm removes.
    Spawned R;
    if (!Socket.empty()) RunCommand({"tmux", "-S", Socket, "kill-server"}, "/", R);
    StopXterm(X);
  }
  XtermSession X;
  std::string Socket;
};

bool TitleShows(const termmodel::ModelScreen& Sc) {
  return termmodel::ScreenShows(Sc, "Hit Enter To Continue");
}

// Esc typed a tenth of a second before a key: at a line question it erases
// the line and the key is typed ("Wrong Name" becomes "Pat Example"); in the
// field editor it beeps and the key is typed. Before, both arrived as
// Alt+key and the key was lost.
TEST_P(EscDelayTest, EscThenAKeySoonAfterIsStoredRight) {
  ASSERT_TRUE(StartXterm(X, GetParam().Start + ProgramCommand()));
  Socket = X.Dir + "/tmux.sock";
  ASSERT_TRUE(WaitForXterm(X, TitleShows, nullptr, "the title screen"));
  ASSERT_TRUE(XText(X, Title + UpToTheName + "Wrong Name"));
  ASSERT_TRUE(XKeys(X, {"Escape"}));
  usleep(100 * 1000);
  ASSERT_TRUE(XText(X, Name + AfterTheName));
  const std::size_t Split = Description.find("eaders");
  ASSERT_TRUE(XText(X, Description.substr(0, Split)));
  ASSERT_TRUE(XKeys(X, {"Escape"}));
  usleep(100 * 1000);
  ASSERT_TRUE(XText(X, Description.substr(Split) + "\n" + AfterTheDescription));
  EXPECT_TRUE(SavedAs(X, Fixture()));
}

INSTANTIATE_TEST_SUITE_P(
    Multiplexers, EscDelayTest,
    ::testing::Values(MultiplexerCase{"Tmux", "exec tmux -S tmux.sock -f /dev/null new-session "},
                      MultiplexerCase{"Screen",
                                      "mkdir -m 700 sockets && printf 'startup_message off\\n' > "
                                      "screenrc && SCREENDIR=\"$PWD/sockets\" exec screen -c "
                                      "screenrc "}),
    [](const ::testing::TestParamInfo<MultiplexerCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace e2e
