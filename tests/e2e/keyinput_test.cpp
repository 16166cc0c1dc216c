// Keys on their way in, seen on a pty of the test's own: typed before the
// terminal answers whether it decodes UTF-8, held while the program is busy,
// given way to by beeps, and PuTTY's keypad left numeric.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/support/privilege.h"
#include "tests/support/terminfo.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* Utf8Question = "\x1b[6n";

class KeyInputTest : public PtyTest {
 protected:
  // Until the screen the output draws shows Text, or Ms pass.
  bool ShowsWithin(const std::string& Text, int Ms) {
    for (int Waited = 0; Waited < Ms; Waited += 50) {
      ReadUntil("", 50);
      termmodel::PlayScreen(Output, PaneCols, PaneRows, Shown);
      if (termmodel::ScreenShows(Shown, Text)) return true;
    }
    return false;
  }

  std::string ShownRows() {
    std::string Rows;
    for (int Row = 0; Row < Shown.Rows; ++Row) Rows += termmodel::RowText(Shown, Row) + "\n";
    return Rows;
  }

  termmodel::ModelScreen Shown{};
};

// Keys typed while the program waits for the terminal's answer: all kept, in
// order (a Backspace among them), and decoded in the set the answer chose
// (é typed as UTF-8 is one letter only if decoded after the answer). With no
// answer the wait holds them too, and a report begun that never ends (here a
// lone Esc, as the report starts) is a key after all: it ends the title.
struct BeforeAnswerCase {
  const char* Name;
  std::string Typed;   // after the question
  std::string Answer;  // the terminal's report, empty: none
  std::string After;   // typed after the report, in the same write
  bool Apart;          // the answer 100 ms after the keys, else in one write
  std::string Shows;
};

void PrintTo(const BeforeAnswerCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class BeforeAnswerTest : public KeyInputTest,
                         public ::testing::WithParamInterface<BeforeAnswerCase> {};

TEST_P(BeforeAnswerTest, KeysAreKeptInOrderInTheSetChosen) {
  const BeforeAnswerCase& C = GetParam();
  ExtraEnv = {{"LANG", "C"}};
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Utf8Question, DefaultTimeoutMs)) << Output;
  if (C.Apart) {
    ASSERT_TRUE(WriteAll(C.Typed));
    ReadUntil("", 100);
    ASSERT_TRUE(WriteAll(C.Answer + C.After));
  } else {
    ASSERT_TRUE(WriteAll(C.Typed + C.Answer + C.After));
  }
  EXPECT_TRUE(ShowsWithin(C.Shows, DefaultTimeoutMs)) << ShownRows();
}

const std::string TypedE = "\xC3\xA9";  // é, as a UTF-8 terminal sends it

INSTANTIATE_TEST_SUITE_P(
    Answers, BeforeAnswerTest,
    ::testing::Values(BeforeAnswerCase{"Utf8InOneWrite", "\rnPat\x7f" + TypedE, "\x1b[2;2R", "!",
                                       false, "Your Full Name: Pa\u00e9!"},
                      BeforeAnswerCase{"Utf8Later", "\rnPat\x7f" + TypedE, "\x1b[2;2R", "!", true,
                                       "Your Full Name: Pa\u00e9!"},
                      BeforeAnswerCase{"NeverAnswered", "\rnPat\x7f!", "", "", false,
                                       "Your Full Name: Pa!"},
                      BeforeAnswerCase{"NeverAnsweredEscLast", "\x1b", "", "", false, "(N)ew"}),
    [](const ::testing::TestParamInfo<BeforeAnswerCase>& I) { return std::string(I.param.Name); });

// PuTTY's application keypad sends its / * - as xterm's F2 to F4: for a
// terminal that calls itself PuTTY keypad mode goes on without ESC =, so
// those keys type themselves, at start and again after a stop.
class PuttyKeypadTest : public KeyInputTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PuttyKeypadTest, KeypadModeWithoutTheNumericKeypadPart) {
  if (!testsupport::HasTerminfoEntry(GetParam())) {
    NLK_CANNOT_RUN("no terminfo entry here for " << GetParam());
  }
  ExtraEnv = {{"TERM", GetParam()}};
  Spawn(true);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_EQ(kill(Pid, SIGTSTP), 0);
  int Status = 0;
  for (int Tries = 0; Tries < 300 && waitpid(Pid, &Status, WUNTRACED | WNOHANG) != Pid; ++Tries) {
    ReadUntil("", 10);
  }
  ASSERT_TRUE(WIFSTOPPED(Status)) << "no stop";
  ReadUntil("", 100);
  const std::string First = Output;
  Output.clear();
  ASSERT_EQ(kill(Pid, SIGCONT), 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  // Its entry's smkx less ESC =, before the stop and after it.
  for (const std::string* Part : {&First, static_cast<const std::string*>(&Output)}) {
    EXPECT_NE(Part->find("\x1b[?1h"), std::string::npos);
    EXPECT_EQ(Part->find("\x1b="), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, PuttyKeypadTest, ::testing::Values("putty", "putty-256color"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                           std::string Name = I.param;
                           std::replace(Name.begin(), Name.end(), '-', '_');
                           return Name;
                         });

// A burst of keys the field editor beeps at (Ctrl-A, and F1, which comes in
// several bytes), and Enter, all in one write: each beep gives way to the
// keys waiting, read or not yet, so the edit ends in a small part of the
// tenth of a second a beep lasts, for every key.
TEST_F(KeyInputTest, BeepsGiveWayToABurstOfKeysEndedByEnter) {
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_TRUE(AnswerUpToTheDescription()) << Output;
  constexpr int Keys = 4000;
  std::string Burst;
  for (int I = 0; I < Keys; ++I) Burst += I % 2 == 0 ? "\x01" : "\x1bOP";
  Output.clear();
  const auto Start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteAll(Burst + "\r"));
  ASSERT_TRUE(ReadUntil("Enter Todays Date", 20000)) << "the Enter was not taken";
  const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
  std::printf("%d beeping keys and Enter: %lld ms\n", Keys, static_cast<long long>(Took));
  EXPECT_LT(Took, Keys / 8) << "ms: beeps held the keys up";
  EXPECT_GE(std::count(Output.begin(), Output.end(), '\a'), 1);
}

// Keys typed while the program is busy (a frame waits for output held up)
// are held up to 1024 and no more: of 1022 keys that change nothing, then A,
// B and C, the name shows A and B, and a bell says a key was dropped.
TEST_F(KeyInputTest, ExactlyTheFirst1024KeysAreHeldAndABellTellsOfTheRest) {
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_TRUE(WriteAll("\rn"));
  ASSERT_TRUE(ShowsWithin("Your Full Name:", DefaultTimeoutMs)) << ShownRows();
  // A SIGWINCH redraws every cell: once the program has taken it, its frame
  // waits for the output, and keys that come are held.
  ASSERT_EQ(tcflow(Slave, TCOOFF), 0);
  ASSERT_EQ(kill(Pid, SIGWINCH), 0);
  // Taken, and waiting in the frame's poll: what it has read is counted.
  for (int Tries = 0; Tries < 300 && (Pending(Pid, SIGWINCH) || PollingFds(Pid) < 0); ++Tries) {
    usleep(10 * 1000);
  }
  ASSERT_FALSE(Pending(Pid, SIGWINCH));
  const std::string Keys = std::string(1022, '\x02') + "ABC";  // Ctrl-B: nothing at a line
  const long long Before = BytesRead(Pid);
  ASSERT_GE(Before, 0);
  ASSERT_TRUE(WriteAll(Keys));
  // All read before the output goes on.
  for (int Tries = 0; Tries < 300 && BytesRead(Pid) < Before + static_cast<long long>(Keys.size());
       ++Tries)
    usleep(10 * 1000);
  ASSERT_GE(BytesRead(Pid), Before + static_cast<long long>(Keys.size()))
      << "the keys were not read";
  Output.clear();
  ASSERT_EQ(tcflow(Slave, TCOON), 0);
  EXPECT_TRUE(ShowsWithin("Your Full Name: AB", DefaultTimeoutMs)) << ShownRows();
  ReadUntil("", 200);
  EXPECT_FALSE(termmodel::ScreenShows(Shown, "ABC")) << ShownRows();
  EXPECT_GE(std::count(Output.begin(), Output.end(), '\a'), 1) << "no bell for the dropped key";
}

}  // namespace
}  // namespace e2e
