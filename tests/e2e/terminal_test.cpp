// The terminal host seen from a real terminal emulator: raw mode given back
// on every way out, Ctrl-Z and fg, a window too small, colours and glyphs, and
// a refusal to run without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/support/tempdir.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* Title = "Application Generator";
constexpr const char* Network = "Northlink Information Service";
constexpr const char* NotATerminalLine = "nlkapp: standard input and output must be a terminal\n";

class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override { StopSession(S); }
  Session S;
};

// The title screen as drawn: the rows that hold text, in place.
bool TitleComplete(const Screen& Sc) {
  return Sc.Width == PaneCols && Sc.Height == PaneRows && RowText(Sc, 25) == Prompt &&
         RowText(Sc, 14).find(Title) == 24 && RowText(Sc, 11).find(Network) != std::string::npos &&
         RowText(Sc, 3).find("NLK") != std::string::npos && Sc.CursorY == 24 &&
         Sc.CursorX == static_cast<int>(std::strlen(Prompt));
}

// Every cell written is on blue, the prompt's cells (on PromptRow) among them.
::testing::AssertionResult AllWrittenOnBlue(const Screen& Sc, int PromptRow = 25) {
  for (int Col = 1; Col <= static_cast<int>(std::strlen(Prompt)); ++Col) {
    if (!CellAt(Sc, Col, PromptRow).Written) {
      return ::testing::AssertionFailure() << "prompt not written";
    }
  }
  for (int Row = 1; Row <= Sc.Height; ++Row) {
    for (int Col = 1; Col <= Sc.Width; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Written && C.Bg != 1) {
        return ::testing::AssertionFailure()
               << "background " << C.Bg << " at column " << Col << " row " << Row;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

bool WaitForTitle(Session& S, Screen* Out = nullptr) {
  return WaitUntil(S, TitleComplete, Out, DefaultTimeoutMs, "the complete title screen");
}

// A line of the shell in the pane: typed, then Enter.
bool TypeLine(Session& S, const std::string& Line) {
  return SendText(S, Line) && SendKeys(S, {"Enter"});
}

// The shell waits at its prompt on the cursor's row.
bool AtShellPrompt(const Screen& Sc) {
  return RowText(Sc, Sc.CursorY + 1) == "$";
}

// Every way the program can be ended from outside: the keyboard's Ctrl-C, the
// two requests to end (exit code 255), and every signal whose default action
// ends a process, which must still end it, by that same signal.
struct EndCase {
  const char* Name;
  const char* Key;  // typed, or null: Signal sent to the program
  int Signal;
  int ExitCode;  // or -1: death by Signal
};

std::vector<EndCase> EndCases() {
  return {{"CtrlC", "C-c", 0, 255},           {"Sigterm", nullptr, SIGTERM, 255},
          {"Sighup", nullptr, SIGHUP, 255},   {"Sigquit", nullptr, SIGQUIT, -1},
          {"Sigusr1", nullptr, SIGUSR1, -1},  {"Sigusr2", nullptr, SIGUSR2, -1},
          {"Sigalrm", nullptr, SIGALRM, -1},  {"Sigvtalrm", nullptr, SIGVTALRM, -1},
          {"Sigprof", nullptr, SIGPROF, -1},  {"Sigpipe", nullptr, SIGPIPE, -1},
          {"Sigxcpu", nullptr, SIGXCPU, -1},  {"Sigxfsz", nullptr, SIGXFSZ, -1},
          {"Sigio", nullptr, SIGIO, -1},      {"Sigpwr", nullptr, SIGPWR, -1},
          {"Sigsys", nullptr, SIGSYS, -1},    {"Sigtrap", nullptr, SIGTRAP, -1},
          {"Sigsegv", nullptr, SIGSEGV, -1},  {"Sigbus", nullptr, SIGBUS, -1},
          {"Sigfpe", nullptr, SIGFPE, -1},    {"Sigill", nullptr, SIGILL, -1},
          {"Sigabrt", nullptr, SIGABRT, -1},  {"Sigrtmin", nullptr, SIGRTMIN, -1},
          {"Sigrtmax", nullptr, SIGRTMAX, -1}};
}

void PrintTo(const EndCase& C, std::ostream* Os) {
  *Os << C.Name;
}

std::string EndCaseName(const ::testing::TestParamInfo<EndCase>& I) {
  return I.param.Name;
}

// Keypad transmit mode on and off (smkx, rmkx) as the entries of xterm,
// screen and tmux have them.
constexpr char KeypadOn[] = "\x1b[?1h\x1b=";
constexpr char KeypadOff[] = "\x1b[?1l\x1b>";
// For xterm and PuTTY the numeric keypad stays numeric (PuTTY's application
// keypad sends its - as xterm's F4), and is left so.
constexpr char XtermKeypadOn[] = "\x1b[?1h";
constexpr char XtermKeypadOff[] = "\x1b[?1l";

// The last cursor shape the terminal was sent (DECSCUSR), empty when none.
std::string LastCursorShape(const std::string& Output) {
  std::size_t Q = Output.rfind(" q");
  if (Q == std::string::npos) return "";
  std::size_t Csi = Output.rfind("\x1b[", Q);
  return Csi == std::string::npos ? "" : Output.substr(Csi, Q + 2 - Csi);
}

class EndingTest : public TerminalTest, public ::testing::WithParamInterface<EndCase> {};

// However the program ends, the terminal modes are as before, the cursor is
// shown in the user's shape, the pen is the terminal's default, the screen is
// left as drawn, and the shell's next line starts at column 1 below the form
// (below "^C" after Ctrl-C, which is written at the cursor).
TEST_P(EndingTest, TerminalComesBackAsItWas) {
  const EndCase& C = GetParam();
  // The script outlives Ctrl-C (trap), says nothing on the screen about a
  // crash (stderr to a file), and stays after the program, since tmux hides
  // the cursor of a dead pane. Its X shows where the shell's output goes.
  ASSERT_TRUE(StartScript(S, "trap : INT\nexec 2> stderr\nstty -g > before\n" +
                                 WithPidFile(ProgramCommand(), "pid") +
                                 "\necho $? > rc\nstty -g > after\nprintf X\nexec sleep 60\n"));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(RecordOutput(S, "output"));
  if (C.Key != nullptr) {
    ASSERT_TRUE(SendKeys(S, {C.Key}));
  } else {
    ASSERT_TRUE(SignalProgram(S, C.Signal));
  }
  std::string Rc, Before, After;
  ASSERT_TRUE(WaitForFile(DirFile(S, "after"), After));
  ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
  EXPECT_EQ(std::stoi(Rc), C.ExitCode >= 0 ? C.ExitCode : 128 + C.Signal);
  ASSERT_TRUE(WaitForFile(DirFile(S, "before"), Before));
  EXPECT_EQ(After, Before) << "terminal modes not restored";
  EXPECT_FALSE(FileExists(DirFile(S, "NLK.APP")));

  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return ScreenContains(X, "X"); }, &Sc, DefaultTimeoutMs,
      "the script's X"));
  EXPECT_TRUE(Sc.CursorVisible) << DumpScreen(Sc);
  EXPECT_FALSE(ScreenContains(Sc, "Runtime error")) << DumpScreen(Sc);
  // The line end below the last row scrolls the form up by one.
  std::string LastFormRow = std::string(Prompt) + (C.Key != nullptr ? "^C" : "");
  EXPECT_EQ(RowText(Sc, 24), LastFormRow) << DumpScreen(Sc);
  EXPECT_EQ(RowText(Sc, 13).find(Title), 24u) << DumpScreen(Sc);
  EXPECT_EQ(RowText(Sc, 25), "X") << DumpScreen(Sc);
  Cell X = CellAt(Sc, 1, 25);
  EXPECT_EQ(X.Fg, -1);
  EXPECT_EQ(X.Bg, -1);
  EXPECT_EQ(Sc.CursorX, 1);
  EXPECT_EQ(Sc.CursorY, 24);

  // What tmux cannot show: the cursor's shape and the keypad's mode given
  // back, and xterm's Alt mode neither set in tmux nor put back.
  std::string Output;
  ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
  EXPECT_EQ(LastCursorShape(Output), "\x1b[0 q");
  EXPECT_EQ(Output.find("\x1b[?1036"), std::string::npos);
  EXPECT_NE(Output.find(KeypadOff), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest, ::testing::ValuesIn(EndCases()), EndCaseName);

// The small-window notice is up: the shell's line starts below it.
TEST_F(TerminalTest, EndWithTheNoticeUpLeavesTheShellBelowIt) {
  SessionOptions O;
  O.Cols = 40;
  O.Rows = 10;
  ASSERT_TRUE(StartScript(
      S, "exec 2> stderr\n" + WithPidFile(ProgramCommand(), "pid") + "\nprintf X\nexec sleep 60\n",
      O));
  ASSERT_TRUE(WaitForText(S, "(now 40 x 10)."));
  ASSERT_TRUE(SignalProgram(S, SIGQUIT));
  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return RowText(X, 3) == "X"; }, &Sc, DefaultTimeoutMs,
      "the script's X on the row below the notice"));
  EXPECT_EQ(RowText(Sc, 1), "Please enlarge this window to 80 x 10") << DumpScreen(Sc);
  EXPECT_EQ(RowText(Sc, 2), "(now 40 x 10).") << DumpScreen(Sc);
}

// A signal ignored when the program started (nohup, a shell without job
// control) stays ignored: the program goes on, and Ctrl-C still ends it.
class IgnoredSignalTest : public TerminalTest, public ::testing::WithParamInterface<int> {};

TEST_P(IgnoredSignalTest, StaysIgnored) {
  ASSERT_TRUE(StartScript(S, "trap : INT\ntrap '' " + std::to_string(GetParam()) + "\n" +
                                 WithPidFile(ProgramCommand(), "pid") + "\necho $? > rc\n"));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(SignalProgram(S, GetParam()));
  usleep(200 * 1000);
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  std::string Rc;
  ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
  EXPECT_EQ(Rc, "255");
  EXPECT_TRUE(WaitForText(S, "^C")) << "the signal ended the program";
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& I) {
                           return std::string(sigabbrev_np(I.param));
                         });

// The window closes under the program: it must notice and end, not spin.
TEST_F(TerminalTest, ClosedWindowEndsTheProgram) {
  ASSERT_TRUE(StartSession(S, WithPidFile(ProgramCommand(), "pid")));
  ASSERT_TRUE(WaitForTitle(S));
  std::string Pid;
  ASSERT_TRUE(WaitForFile(DirFile(S, "pid"), Pid));
  ASSERT_TRUE(KillPane(S));
  EXPECT_TRUE(WaitForProcessGone(std::stoi(Pid)));
}

TEST_F(TerminalTest, CtrlZStopsWithTheTerminalRestoredAndFgRedraws) {
  ASSERT_TRUE(StartSession(S, "sh -i"));
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "the shell's prompt"));
  // One command a line: sh goes on with the rest of a line when a job stops.
  ASSERT_TRUE(TypeLine(S, "stty -g > before"));
  ASSERT_TRUE(TypeLine(S, ProgramCommand()));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(RecordOutput(S, "output"));

  ASSERT_TRUE(SendKeys(S, {"C-z"}));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Stopped", &Sc));
  EXPECT_TRUE(Sc.CursorVisible);
  std::string Output;
  ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
  EXPECT_NE(Output.find(KeypadOff), std::string::npos) << "keypad mode left on while stopped";
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "the prompt after the stop"));
  ASSERT_TRUE(TypeLine(S, "stty -g > stopped"));
  std::string Before, Stopped;
  ASSERT_TRUE(WaitForFile(DirFile(S, "stopped"), Stopped));
  ASSERT_TRUE(WaitForFile(DirFile(S, "before"), Before));
  EXPECT_EQ(Stopped, Before) << "raw mode left on while stopped";

  ASSERT_TRUE(TypeLine(S, "fg"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return TitleComplete(X) && !ScreenContains(X, "Stopped"); }, &Sc,
      DefaultTimeoutMs, "the title screen drawn again in full"));
  ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
  EXPECT_NE(Output.find(KeypadOn, Output.find(KeypadOff)), std::string::npos)
      << "keypad mode not set again";
  // Raw mode is back: a key without Enter ends the title screen.
  ASSERT_TRUE(SendText(S, "x"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return !ScreenContains(X, Prompt); }, &Sc, DefaultTimeoutMs,
      "the title screen to end on a key"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "the prompt after the end"));
  ASSERT_TRUE(TypeLine(S, "echo $? > rc; stty -g > after"));
  std::string Rc, After;
  ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
  ASSERT_TRUE(WaitForFile(DirFile(S, "after"), After));
  EXPECT_EQ(Rc, "255");
  EXPECT_EQ(After, Before);
}

// Under `sh -c` the program is not the interactive shell's job itself: Ctrl-Z
// stops sh too, and bash takes the terminal back while the program is still
// restoring it (a SIGTTOU there used to stop it, and the fg's SIGCONT then
// went to a program that stopped itself once more). No cycle may stick.
TEST_F(TerminalTest, CtrlZUnderShCNeverSticks) {
  ASSERT_TRUE(StartSession(S, "exec bash --norc --noprofile -i"));
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "bash's prompt"));
  // sh stays between bash and the program: a command follows it. Its trap
  // keeps it alive through the Ctrl-C at the end (the program gets the
  // default action back at its exec).
  ASSERT_TRUE(TypeLine(S, "sh -c 'trap : INT; " + ProgramCommand() + "; echo ended $?'"));
  ASSERT_TRUE(WaitForTitle(S));
  constexpr int Cycles = 100;
  for (int I = 0; I < Cycles; ++I) {
    SCOPED_TRACE(testing::Message() << "cycle " << I + 1);
    ASSERT_TRUE(SendKeys(S, {"C-z"}));
    ASSERT_TRUE(WaitUntil(
        S, [](const Screen& X) { return ScreenContains(X, "Stopped") && AtShellPrompt(X); },
        nullptr, DefaultTimeoutMs, "bash's prompt after the stop"));
    ASSERT_TRUE(TypeLine(S, "fg"));
    ASSERT_TRUE(WaitUntil(
        S, [](const Screen& X) { return TitleComplete(X) && !ScreenContains(X, "Stopped"); },
        nullptr, DefaultTimeoutMs, "the title screen drawn again after fg"));
  }
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  EXPECT_TRUE(WaitForText(S, "ended 255"));
}

TEST_F(TerminalTest, SmallWindowShowsANoticeUntilItIsLargeEnough) {
  SessionOptions O;
  O.Cols = 60;
  O.Rows = 20;
  ASSERT_TRUE(StartProgram(S, O));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Please enlarge this window to 80 x 10 (now 60 x 20).", &Sc));
  EXPECT_FALSE(ScreenContains(Sc, Prompt)) << DumpScreen(Sc);

  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  EXPECT_FALSE(ScreenContains(Sc, "enlarge")) << DumpScreen(Sc);
  EXPECT_TRUE(AllWrittenOnBlue(Sc)) << DumpScreen(Sc);

  // Shrunk again: the notice tells the new size, and Ctrl-C still ends it.
  ASSERT_TRUE(Resize(S, 80, 9));
  ASSERT_TRUE(WaitForText(S, "(now 80 x 9)"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 255);
}

// The window one row short leaves out one blank row of the longest run: on
// the title one of rows 15 to 22, on the first questions, while the rows
// below are still empty, row 25. Going to 25 rows and back, on the title and
// in the middle of the form, redraws each whole.
TEST_F(TerminalTest, WindowOfTwentyFourRowsShowsTheFormAndFollowsResizes) {
  SessionOptions O;
  O.Rows = 24;
  ASSERT_TRUE(StartProgram(S, O));
  auto TitleIn24 = [](const Screen& X) {
    return X.Height == 24 && RowText(X, 24) == Prompt && RowText(X, 14).find(Title) == 24 &&
           RowText(X, 3).find("NLK") != std::string::npos && X.CursorY == 23 &&
           !ScreenContains(X, "enlarge");
  };
  Screen Sc;
  ASSERT_TRUE(WaitUntil(S, TitleIn24, &Sc, DefaultTimeoutMs, "the title in 24 rows"));
  EXPECT_TRUE(AllWrittenOnBlue(Sc, 24)) << DumpScreen(Sc);
  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(Resize(S, 80, 24));
  ASSERT_TRUE(WaitUntil(S, TitleIn24, &Sc, DefaultTimeoutMs, "the title in 24 rows again"));

  // The first question, typed into between resizes.
  ASSERT_TRUE(SendKeys(S, {"Enter"}) && SendText(S, "n") && SendText(S, "Pat"));
  auto NameAt = [](int Row, int Rows) {
    return [Row, Rows](const Screen& X) {
      return X.Height == Rows && RowText(X, Row) == "       Your Full Name: Pat" &&
             X.CursorY == Row - 1 && X.CursorX == 26;
    };
  };
  ASSERT_TRUE(WaitUntil(S, NameAt(5, 24), &Sc, DefaultTimeoutMs, "the name in 24 rows"));
  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitUntil(S, NameAt(5, 25), &Sc, DefaultTimeoutMs, "the name in 25 rows"));
  EXPECT_EQ(RowText(Sc, 2), "Please Answer The Following Questions:") << DumpScreen(Sc);
  ASSERT_TRUE(SendText(S, " Example"));
  ASSERT_TRUE(Resize(S, 80, 24));
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return X.Height == 24 && RowText(X, 5) == "       Your Full Name: Pat Example" &&
               RowText(X, 2) == "Please Answer The Following Questions:" &&
               RowText(X, 4).find("(N)ew") != std::string::npos;
      },
      &Sc, DefaultTimeoutMs, "the whole first screen in 24 rows"));
}

// A key typed at the notice answers nothing unseen: it is dropped with a
// bell, and once the window is large enough the title still waits for its key.
TEST_F(TerminalTest, KeyTypedAtTheNoticeIsDroppedWithABell) {
  SessionOptions O;
  O.Cols = 79;
  ASSERT_TRUE(StartProgram(S, O));
  ASSERT_TRUE(WaitForText(S, "(now 79 x 25)"));
  ASSERT_TRUE(RecordOutput(S, "output"));
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  ASSERT_TRUE(SendText(S, "n"));
  std::string Output;
  for (int Tries = 0; Tries < 300 && std::count(Output.begin(), Output.end(), '\a') == 0; ++Tries) {
    usleep(10 * 1000);
    ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
  }
  EXPECT_GE(std::count(Output.begin(), Output.end(), '\a'), 1) << "no bell at the notice";
  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitForTitle(S));
  // Nothing can show that a key was wrongly kept: give a wrong program the
  // time to take it.
  usleep(300 * 1000);
  Screen Sc;
  ASSERT_TRUE(Capture(S, Sc));
  EXPECT_TRUE(TitleComplete(Sc)) << DumpScreen(Sc);
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  ASSERT_TRUE(WaitForText(S, "(N)ew"));
}

// Keys that a cooked terminal would swallow or act on, and a lone Esc, which
// only the Esc timer turns into a key: each must end the title screen, with
// the program still running.
class ControlKeyTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ControlKeyTest, ReachesTheProgram) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(SendKeys(S, {GetParam()}));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return !ScreenContains(X, Prompt); }, nullptr, DefaultTimeoutMs,
      "the title screen to end on the key"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 255) << "the key itself ended the program";
}

// Ctrl-\ (quit), Ctrl-S and Ctrl-Q (flow control), Ctrl-V (literal next), Esc.
INSTANTIATE_TEST_SUITE_P(Keys, ControlKeyTest,
                         ::testing::Values("C-\\", "C-s", "C-q", "C-v", "Escape"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                           return std::string("Key") + std::to_string(I.index);
                         });

// The questions up to the description, every text answer empty or short.
bool AnswerUpToTheDescription(Session& S) {
  bool Ok = SendKeys(S, {"Enter"}) && SendText(S, "n");
  for (int I = 0; I < 10; ++I) Ok = Ok && SendKeys(S, {"Enter"});
  return Ok && SendText(S, "yyyyyyyyy") && SendKeys(S, {"Enter"}) && TypeLine(S, "2") &&
         TypeLine(S, "b") && SendText(S, "y") && TypeLine(S, "d") && TypeLine(S, "1") &&
         TypeLine(S, "o") && SendText(S, "n") && TypeLine(S, "h");
}

// The field editor beeps (two tones) at a key it has no use for: on a terminal
// without a speaker that is one bell, written at once.
TEST_F(TerminalTest, BeepRingsTheBellOnce) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(RecordOutput(S, "output"));
  ASSERT_TRUE(AnswerUpToTheDescription(S));
  ASSERT_TRUE(SendKeys(S, {"F1"}) && SendText(S, "Q"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return RowText(X, 17).find('Q') != std::string::npos; }, nullptr,
      DefaultTimeoutMs, "the description to show what was typed after F1"));
  // The bell comes before the frame that shows the Q; wait for that frame.
  std::string Output;
  for (int Tries = 0; Tries < 200; ++Tries) {
    ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
    std::size_t Bell = Output.find('\a');
    if (Bell != std::string::npos && Output.find('Q', Bell) != std::string::npos) break;
    usleep(10 * 1000);
  }
  EXPECT_EQ(std::count(Output.begin(), Output.end(), '\a'), 1);
}

// Keys typed while the program beeps are decoded as they come: an Esc and a
// letter typed a tenth of a second apart are two keys (the editor beeps at the
// Esc and takes the Z), never Alt+Z, however long the beeps before them last.
TEST_F(TerminalTest, KeysTypedDuringBeepsKeepTheirTiming) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(AnswerUpToTheDescription(S));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return X.CursorY == 16; }, nullptr, DefaultTimeoutMs,
      "the field editor"));
  // Seven beeps of a tenth of a second each: the Esc and the Z arrive during them.
  ASSERT_TRUE(SendKeys(S, {"F1", "F1", "F1", "F1", "F1", "F1", "F1", "Escape"}));
  usleep(100 * 1000);
  ASSERT_TRUE(SendText(S, "Z"));
  EXPECT_TRUE(WaitUntil(
      S, [](const Screen& X) { return RowText(X, 17).find('Z') != std::string::npos; }, nullptr,
      3000, "the Z in the description"));
}

struct ColourCase {
  int Col, Row;
  int Fg;  // PC colour number
};

constexpr ColourCase TitleColours[] = {
    {15, 3, 11},   // logo
    {32, 3, 12},   // "NLK"
    {64, 3, 12},   // "(tm)"
    {16, 11, 9},   // ornament
    {27, 11, 15},  // the network's name
    {25, 14, 14},  // the program's title
    {50, 23, 11},  // credit
    {1, 25, 15},   // prompt
};

TEST_F(TerminalTest, TitleColoursAreThePcColoursInAnsi) {
  ASSERT_TRUE(StartProgram(S));
  Screen Sc;
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  EXPECT_TRUE(AllWrittenOnBlue(Sc));
  for (int Row = 1; Row <= PaneRows; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      ASSERT_EQ(C.BgRgb, -1) << "column " << Col << " row " << Row;
      ASSERT_EQ(C.FgRgb, -1) << "column " << Col << " row " << Row;
      ASSERT_FALSE(C.Blink) << "column " << Col << " row " << Row;
    }
  }
  for (const ColourCase& C : TitleColours) {
    EXPECT_EQ(CellAt(Sc, C.Col, C.Row).Fg, C.Fg) << "column " << C.Col << " row " << C.Row;
  }
}

// With 24-bit colour the PC's palette itself: blue is (0, 0, 170), white and
// yellow their VGA values.
TEST_F(TerminalTest, TrueColourTerminalGetsTheVgaPalette) {
  SessionOptions O;
  O.Env = {"COLORTERM=truecolor"};
  ASSERT_TRUE(StartProgram(S, O));
  Screen Sc;
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  ASSERT_TRUE(CellAt(Sc, 1, 25).Written);
  for (int Row = 1; Row <= PaneRows; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Written) {
        ASSERT_EQ(C.BgRgb, 0x0000AA) << "column " << Col << " row " << Row;
      }
    }
  }
  EXPECT_EQ(CellAt(Sc, 1, 25).FgRgb, 0xFFFFFF);
  EXPECT_EQ(CellAt(Sc, 25, 14).FgRgb, 0xFFFF55);
}

struct GlyphCase {
  const char* Lang;
  bool Utf8;
};

class GlyphTest : public TerminalTest, public ::testing::WithParamInterface<GlyphCase> {};

// The logo's block characters: real glyphs in a UTF-8 locale, and in the C
// locale too, since tmux answers that it decodes UTF-8 (the pseudo-terminal
// tests of charset_test.cpp show the stand-ins of a terminal that does not).
TEST_P(GlyphTest, LogoGlyphsFollowTheLocale) {
  SessionOptions O;
  O.Env = {std::string("LANG=") + GetParam().Lang};
  ASSERT_TRUE(StartProgram(S, O));
  Screen Sc;
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  bool AnyBlock = false, AllAscii = true;
  for (int Row = 3; Row <= 11; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Ch == U'\u2588' || C.Ch == U'\u2580' || C.Ch == U'\u2584') AnyBlock = true;
      if (C.Ch < 32 || C.Ch > 126) AllAscii = false;
    }
  }
  EXPECT_EQ(AnyBlock, GetParam().Utf8) << DumpScreen(Sc);
  EXPECT_EQ(AllAscii, !GetParam().Utf8) << DumpScreen(Sc);
}

INSTANTIATE_TEST_SUITE_P(Locales, GlyphTest,
                         ::testing::Values(GlyphCase{"C.UTF-8", true}, GlyphCase{"C", true}),
                         [](const ::testing::TestParamInfo<GlyphCase>& I) {
                           return std::string(I.index == 0 ? "Utf8" : "CLocale");
                         });

// --- without a terminal ---

enum class Stream { DevNull, Pipe, Pty };

struct NoTerminalCase {
  const char* Name;
  Stream In;
  Stream Out;
};

class NoTerminalTest : public ::testing::TestWithParam<NoTerminalCase> {};

// One clear line on standard error and exit code 1; nothing else happens: no
// output, no file, the terminal it was half given left alone.
TEST_P(NoTerminalTest, RefusesWithOneLine) {
  const NoTerminalCase& C = GetParam();
  std::string Dir = testsupport::MakeTempDir("nlk-e2e");
  ASSERT_FALSE(Dir.empty());
  int Master = -1, Slave = -1;
  ASSERT_TRUE(OpenPty(Master, Slave));
  termios ModesBefore;
  ASSERT_EQ(tcgetattr(Slave, &ModesBefore), 0);
  int Null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(Null, 0);

  int InFd = C.In == Stream::Pty ? Slave : Null;
  int OutFd = C.Out == Stream::Pty ? Slave : C.Out == Stream::DevNull ? Null : -1;
  Spawned R;
  ASSERT_TRUE(RunCommand({ProgramPath()}, Dir, R, InFd, OutFd));
  EXPECT_EQ(R.Code, 1);
  EXPECT_EQ(R.Stderr, NotATerminalLine);
  EXPECT_EQ(R.Stdout, "");
  EXPECT_FALSE(FileExists(Dir + "/NLK.APP"));

  EXPECT_TRUE(TerminalUntouched(Master, Slave, ModesBefore));

  close(Null);
  close(Slave);
  close(Master);
  rmdir(Dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, NoTerminalTest,
    ::testing::Values(NoTerminalCase{"InputNullOutputPipe", Stream::DevNull, Stream::Pipe},
                      NoTerminalCase{"InputTerminalOutputPipe", Stream::Pty, Stream::Pipe},
                      NoTerminalCase{"InputNullOutputTerminal", Stream::DevNull, Stream::Pty},
                      NoTerminalCase{"InputTerminalOutputNull", Stream::Pty, Stream::DevNull}),
    [](const ::testing::TestParamInfo<NoTerminalCase>& I) { return std::string(I.param.Name); });

// --- the parent's view, on a pty of its own ---

class PtySignalTest : public PtyTest, public ::testing::WithParamInterface<EndCase> {};

// The terminal's settings as they were before, and the parent sees the end
// the user asked for: exit code 255, or death by the very signal sent.
TEST_P(PtySignalTest, EndsAsTheSignalSaysWithTheTerminalRestored) {
  const EndCase& C = GetParam();
  termios Before, During, After;
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  EXPECT_NE(Output.find(XtermKeypadOn), std::string::npos);
  EXPECT_EQ(Output.find("\x1b="), std::string::npos);
  ASSERT_EQ(tcgetattr(Slave, &During), 0);
  ASSERT_FALSE(SameModes(Before, During)) << "the program did not take the terminal";
  if (C.Key != nullptr) {
    ASSERT_EQ(write(Master, "\x03", 1), 1);
  } else {
    ASSERT_EQ(kill(Pid, C.Signal), 0);
  }
  int Status = 0;
  ASSERT_TRUE(Reap(Status));
  if (C.ExitCode >= 0) {
    ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
    EXPECT_EQ(WEXITSTATUS(Status), C.ExitCode);
  } else {
    ASSERT_TRUE(WIFSIGNALED(Status)) << "exit code " << WEXITSTATUS(Status);
    EXPECT_EQ(WTERMSIG(Status), C.Signal);
  }
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_TRUE(SameModes(Before, After));
  EXPECT_NE(Output.find(XtermKeypadOff, Output.rfind(XtermKeypadOn)), std::string::npos);
  EXPECT_EQ(Output.find("\x1b>"), std::string::npos);
  EXPECT_FALSE(FileExists(Dir + "/NLK.APP"));
}

// Keys typed on a pty go nowhere: Ctrl-C reaches a program only as the
// foreground of its controlling terminal, which this pty is not.
std::vector<EndCase> SignalEndCases() {
  std::vector<EndCase> Cases = EndCases();
  Cases.erase(
      std::remove_if(Cases.begin(), Cases.end(), [](const EndCase& C) { return C.Key != nullptr; }),
      Cases.end());
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, PtySignalTest, ::testing::ValuesIn(SignalEndCases()),
                         EndCaseName);

// Started with the signals it acts on held blocked (a launcher's mask is
// inherited across exec): they must still end the program and give the
// terminal back, not wait pending for ever while a later SIGKILL leaves the
// terminal raw.
class HeldAtStartTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeldAtStartTest, StillEndsTheProgram) {
  termios Before, After;
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  sigset_t Held, Mask;
  sigemptyset(&Held);
  for (int Sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) sigaddset(&Held, Sig);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &Held, &Mask), 0);
  Spawn();
  sigprocmask(SIG_SETMASK, &Mask, nullptr);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_EQ(kill(Pid, GetParam()), 0);
  int Status = 0;
  ASSERT_TRUE(Reap(Status)) << "the signal stayed pending";
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 255);
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_TRUE(SameModes(Before, After));
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldAtStartTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& I) {
                           return std::string(sigabbrev_np(I.param));
                         });

// A frame the terminal does not take (output stopped, as by a slow line) does
// not hold up the keys: an Esc and an N typed a tenth of a second apart
// meanwhile are Esc and N, so the first question is answered, not Alt+N.
TEST_F(PtyTest, KeysTypedWhileAFrameWaitsKeepTheirTiming) {
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_EQ(tcflow(Slave, TCOOFF), 0);
  ASSERT_EQ(write(Master, "x", 1), 1);  // ends the title; the questions' frame waits
  usleep(100 * 1000);
  ASSERT_EQ(write(Master, "\x1b", 1), 1);
  usleep(100 * 1000);
  ASSERT_EQ(write(Master, "n", 1), 1);
  usleep(100 * 1000);
  ASSERT_EQ(tcflow(Slave, TCOON), 0);
  EXPECT_TRUE(ReadUntil("Your Full Name", 3000)) << "the N was not taken";
}

// Output held up for good (a stalled link, Scroll Lock on the Linux console)
// must not keep the program from ending as asked: the frame it waits to
// write is given up, the modes are put back, and the program ends as the
// signal says (Ctrl-C's SIGINT, sent here, as the pty is no controlling
// terminal).
class StalledOutputTest : public PtyTest, public ::testing::WithParamInterface<int> {};

TEST_P(StalledOutputTest, EndsAsAsked) {
  termios Before, After;
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_EQ(tcflow(Slave, TCOOFF), 0);
  // Each resize draws every cell again: soon a frame waits for room.
  for (int I = 0; I < 40; ++I) {
    winsize W{static_cast<unsigned short>(I % 2 == 0 ? 30 : PaneRows), PaneCols, 0, 0};
    ASSERT_EQ(ioctl(Master, TIOCSWINSZ, &W), 0);
    usleep(20 * 1000);
  }
  ASSERT_EQ(kill(Pid, GetParam()), 0);
  int Status = 0;
  for (int Tries = 0; Tries < 600 && Pid > 0; ++Tries) {
    usleep(10 * 1000);
    if (waitpid(Pid, &Status, WNOHANG) == Pid) Pid = -1;
  }
  tcflow(Slave, TCOON);
  ASSERT_EQ(Pid, -1) << "the program waits for the terminal for ever";
  if (GetParam() == SIGQUIT) {
    ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
    EXPECT_EQ(WTERMSIG(Status), SIGQUIT);
  } else {
    ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
    EXPECT_EQ(WEXITSTATUS(Status), 255);
  }
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_TRUE(SameModes(Before, After));
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledOutputTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& I) {
                           return std::string(sigabbrev_np(I.param));
                         });

// 3000 keys the field editor has no use for, in one burst: each beeps, and a
// beep used to hold the editor for a tenth of a second with the keys piling
// up behind it (five minutes here). Beeps give way to waiting keys and merge
// into a few bells, so an Enter two seconds later ends the edit at once (the date
// is the next question of a new application).
TEST_F(PtyTest, EnterAfterABurstOfBeepingKeysEndsTheEditAtOnce) {
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_TRUE(AnswerUpToTheDescription()) << Output;
  // A pasted answer, which comes in one read, arrives whole.
  const std::string Pasted =
      "A paste of a whole answer: seventy-two columns of text, every one kept!!";
  ASSERT_EQ(Pasted.size(), 72u);
  ASSERT_TRUE(WriteAll(Pasted));
  ASSERT_TRUE(ReadUntil(Pasted, DefaultTimeoutMs)) << "the paste did not arrive whole";
  Output.clear();
  auto Start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteAll(std::string(3000, '\x01')));  // Ctrl-A
  ReadUntil("", 2000);
  ASSERT_TRUE(WriteAll("\r"));
  EXPECT_TRUE(ReadUntil("Enter Todays Date", 4000)) << "the Enter was not taken in time";
  auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_LT(Took, std::chrono::seconds(6));
  long Bells = std::count(Output.begin(), Output.end(), '\a');
  EXPECT_GE(Bells, 1);
  EXPECT_LE(Bells, 30) << "the beeps were not merged";
}

// Random keys at the field editor as fast as the terminal takes them, then
// an Enter that must end the edit at once: the keys held while the program
// is busy are bounded, so memory stays flat whatever comes. Before the bound
// it grew by about 50 MB a second here (1 GB in 20 s, and 2.4 MB to 1.76 GB
// in five minutes as first reported), so a minute proves it without
// lengthening the whole run; NLK_RANDOM_INPUT_SECONDS=300 gives the five
// minutes. Under the sanitizers, whose shadow memory makes the size
// meaningless, half a minute and the growth alone; and with a small
// quarantine: the type-ahead queue takes a new block every few hundred keys
// and frees an old one, and the default quarantine keeps each freed block out
// of use up to 256 MB, which looked like growth of 40 MB in half a minute.
// clang tells of its sanitizers only through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NLK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NLK_SANITIZED 1
#endif

TEST_F(PtyTest, RandomInputAtTheFieldEditorKeepsMemoryFlat) {
#ifdef NLK_SANITIZED
  int Seconds = 30;
  constexpr bool Sanitized = true;
#else
  int Seconds = 60;
  constexpr bool Sanitized = false;
#endif
  if (const char* Asked = std::getenv("NLK_RANDOM_INPUT_SECONDS")) Seconds = std::atoi(Asked);
  ASSERT_GT(Seconds, 0);
  if (Sanitized) {
    const char* Asan = std::getenv("ASAN_OPTIONS");
    ExtraEnv.emplace_back("ASAN_OPTIONS",
                          std::string(Asan != nullptr ? Asan : "") + ":quarantine_size_mb=1");
  }
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_TRUE(AnswerUpToTheDescription()) << Output;
  long Before = PeakKib();
  ASSERT_GT(Before, 0);
  // Every byte but those that end the edit or the program (Enter, Tab,
  // Ctrl-C, Ctrl-Z) and Esc, whose sequences include the keypad's Enter.
  std::string Alphabet;
  for (int B = 1; B < 128; ++B) {
    if (B != '\r' && B != '\t' && B != 3 && B != 26 && B != 27) Alphabet += static_cast<char>(B);
  }
  std::mt19937 Random(17);
  std::uniform_int_distribution<std::size_t> Pick(0, Alphabet.size() - 1);
  ASSERT_NE(fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK), -1);
  auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  std::string Chunk(4096, ' ');
  long long Sent = 0;
  while (std::chrono::steady_clock::now() < End) {
    for (char& C : Chunk) C = Alphabet[Pick(Random)];
    ASSERT_TRUE(WriteAll(Chunk)) << "the program stopped taking input";
    Sent += static_cast<long long>(Chunk.size());
    Output.clear();  // only what comes after the Enter matters
  }
  long Peak = PeakKib();
  ASSERT_TRUE(WriteAll("\r"));
  EXPECT_TRUE(ReadUntil("Enter Todays Date", 5000)) << "the Enter was not taken in time";
  std::printf("random input: %lld bytes in %d s, peak RSS %ld KiB (%ld at the start)\n", Sent,
              Seconds, Peak, Before);
  EXPECT_LT(Peak - Before, 16 * 1024) << "memory grew with the input";
  if (!Sanitized) {
    EXPECT_LT(Peak, 64 * 1024);
  }
}

// A Ctrl-Z while a frame's write waits for the terminal is carried out once
// the frame is out: not in the middle of it (the restore bytes would land
// inside an escape sequence), and not forgotten either.
TEST_F(PtyTest, CtrlZDuringABlockedFrameStopsOnceTheFrameIsOut) {
  Spawn(true);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  Output.clear();
  ASSERT_EQ(tcflow(Slave, TCOOFF), 0);
  ASSERT_EQ(write(Master, "x", 1), 1);  // ends the title; the questions' frame waits
  usleep(100 * 1000);
  ASSERT_EQ(kill(Pid, SIGTSTP), 0);
  usleep(300 * 1000);
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, WUNTRACED | WNOHANG), 0) << "stopped in the middle of a frame";
  ASSERT_EQ(tcflow(Slave, TCOON), 0);
  bool Stopped = false;
  for (int Tries = 0; Tries < 300 && !Stopped; ++Tries) {
    ReadUntil("", 10);
    Stopped = waitpid(Pid, &Status, WUNTRACED | WNOHANG) == Pid;
  }
  ASSERT_TRUE(Stopped) << "the Ctrl-Z was never carried out";
  ASSERT_TRUE(WIFSTOPPED(Status));
  EXPECT_EQ(WSTOPSIG(Status), SIGTSTP);
  ReadUntil("", 100);
  // The whole frame, then the cursor given back after it; no CAN, as no
  // sequence was cut.
  std::size_t Frame = Output.find("Application: ");
  ASSERT_NE(Frame, std::string::npos) << Output;
  EXPECT_NE(Output.find("\x1b[?25h", Frame), std::string::npos);
  EXPECT_EQ(Output.find('\x18'), std::string::npos);

  // fg: the screen comes back in full, and the program still ends as asked.
  Output.clear();
  ASSERT_EQ(kill(Pid, SIGCONT), 0);
  EXPECT_TRUE(ReadUntil("Application: ", 3000)) << "no redraw after the resume";
  ASSERT_EQ(kill(Pid, SIGTERM), 0);
  ASSERT_TRUE(Reap(Status));
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 255);
}

// A terminal string of 10 KB (an OSC 52 clipboard reply) that arrives in the
// middle of an answer is dropped whole: the answer and the rest of the run
// are as typed, byte for byte the example file.
TEST_F(PtyTest, LongTerminalStringInAnAnswerIsDroppedWhole) {
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  const std::string Typed =
      "\rnPat \x1b]52;c;" + std::string(10240, 'Q') +
      "\x07"
      "Example\rThe Example Board\rSam Sample\r123 Any Street\rSampletown\rAnystate\r"
      "A1B 2C3\r555-0134\r555-0187\r\ryYyyNnnnn\r2\rExample BBS 1.0\ryExample Mail Door\r"
      "18\rNone\rnAny nearby hub\r"
      "A friendly board for programmers and readers of science fiction.\r03-15-1994\r\r";
  // In pieces, read meanwhile, as a terminal hands them over.
  for (std::size_t At = 0; At < Typed.size(); At += 512) {
    const std::string Piece = Typed.substr(At, 512);
    ASSERT_EQ(write(Master, Piece.data(), Piece.size()), static_cast<ssize_t>(Piece.size()));
    ReadUntil("", 5);
  }
  ASSERT_TRUE(ReadUntil("has been created", DefaultTimeoutMs)) << "the run did not end";
  std::string Written, Expected;
  ASSERT_TRUE(ReadFile(Dir + "/NLK.APP", Written));
  ASSERT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Expected));
  EXPECT_EQ(Written, Expected);
  ASSERT_EQ(write(Master, "\r", 1), 1);
  int Status = 0;
  ASSERT_TRUE(Reap(Status));
}

}  // namespace
}  // namespace e2e
