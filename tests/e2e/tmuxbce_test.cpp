// tmux paints erased cells in the pen's background although its entries do
// not say so: the program erases there as on xterm, with xterm's very bytes,
// and every cell still shows its colour. The colours are read back through
// a tmux client of the test's own, since capture-pane reports a cell that was
// only ever erased in default colours, whatever tmux paints there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/example_session.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* NamePrompt = "Your Full Name: ";
constexpr int Blue = 4;  // ANSI number of the PC's blue
constexpr int QuietMs = 300;

bool TitleComplete(const Screen& Sc) {
  return RowText(Sc, 25) == Prompt && Sc.CursorY == 24;
}

// The name question with Typed as its answer so far.
std::function<bool(const Screen&)> NameShows(const std::string& Typed) {
  return [Typed](const Screen& Sc) {
    // A row is read without its trailing blanks.
    std::string Shows = std::string(NamePrompt) + Typed;
    while (Shows.back() == ' ') Shows.pop_back();
    return ScreenContains(Sc, Shows);
  };
}

// The first questionnaire screen with a name begun: a clear of the whole
// screen, then short erases and writes. Each key goes once the answer to
// the one before is on the screen: keys that come together may share a
// frame, and the bytes would then differ with the timing alone.
bool ToNameQuestion(Session& S) {
  if (!WaitUntil(S, TitleComplete, nullptr, DefaultTimeoutMs, "the title screen") ||
      !RecordOutput(S, "output") || !SendKeys(S, {"Enter"}) ||
      !WaitUntil(
          S, [](const Screen& Sc) { return ScreenContains(Sc, "Application:"); }, nullptr,
          DefaultTimeoutMs, "the first question") ||
      !SendText(S, "n") ||
      !WaitUntil(S, NameShows(""), nullptr, DefaultTimeoutMs, "the name question")) {
    return false;
  }
  const std::string Name = "Pat";
  for (std::size_t I = 1; I <= Name.size(); ++I) {
    if (!SendText(S, Name.substr(I - 1, 1)) ||
        !WaitUntil(S, NameShows(Name.substr(0, I)), nullptr, DefaultTimeoutMs, "the name typed")) {
      return false;
    }
  }
  return true;
}

// The bytes recorded once they stop growing.
bool SettledOutput(Session& S, std::string& Output) {
  std::string Last = "-";
  for (int Tries = 0; Tries < 50; ++Tries) {
    if (!ReadFile(DirFile(S, "output"), Output)) return false;
    if (Output == Last && !Output.empty()) return true;
    Last = Output;
    std::this_thread::sleep_for(std::chrono::milliseconds(QuietMs / 3));
  }
  ADD_FAILURE() << "the recorded output never settled";
  return false;
}

bool AllBlue(const termmodel::TermModel& M) {
  for (int Y = 0; Y < PaneRows; ++Y) {
    for (int X = 0; X < PaneCols; ++X) {
      if (termmodel::CellAt(M, X, Y).TermBg != Blue) return false;
    }
  }
  return true;
}

// The cells outside the screen's 80 x 25 that show any background but the
// terminal's own.
int PaintedOutside(const termmodel::TermModel& M) {
  int Count = 0;
  for (int Y = 0; Y < M.Rows; ++Y) {
    for (int X = Y < PaneRows ? PaneCols : 0; X < M.Cols; ++X) {
      Count += termmodel::CellAt(M, X, Y).TermBg != termmodel::DefaultColour ? 1 : 0;
    }
  }
  return Count;
}

std::string ModelRows(const termmodel::TermModel& M) {
  std::ostringstream Out;
  for (int Y = 0; Y < M.Rows; ++Y) {
    Out << Y + 1 << ": ";
    for (int X = 0; X < M.Cols; ++X) {
      termmodel::ModelCell C = termmodel::CellAt(M, X, Y);
      Out << (C.TermBg == Blue                       ? (C.Ch == U' ' ? '.' : 'x')
              : C.TermBg == termmodel::DefaultColour ? (C.Ch == U' ' ? ' ' : 'o')
                                                     : '#');
    }
    Out << "\n";
  }
  return "(. blue blank, x blue text, o text in the default colours, # any other background)\n" +
         Out.str();
}

// What tmux shows of the pane: a client attached on a pty of the test's own,
// an xterm with bce, whose output the terminal model plays until every cell
// is blue or the client has gone quiet.
::testing::AssertionResult ShownAllBlueByClient(const Session& S) {
  Client C;
  if (!AttachClient(S, PaneCols, PaneRows, C)) return ::testing::AssertionFailure() << "no client";
  ::testing::AssertionResult Result = ::testing::AssertionSuccess();
  if (!ClientShows(C, AllBlue)) {
    Result = ::testing::AssertionFailure() << "cells the client shows not blue:\n"
                                           << ModelRows(C.Model);
  }
  DetachClient(C);
  return Result;
}

class TmuxBce : public ::testing::Test {
 protected:
  void TearDown() override {
    DetachClient(C);
    StopSession(Xterm);
    StopSession(Tmux);
  }
  Session Xterm, Tmux;
  Client C;
};

TEST_F(TmuxBce, ErasedCellsShowTheirColourAndTheBytesAreXterms) {
  // The same program told it runs on xterm, which has bce: tmux shows those
  // bytes as well.
  ASSERT_TRUE(StartScript(
      Xterm, "unset TMUX TMUX_PANE\nexport TERM=xterm-256color\nexec " + ProgramCommand() + "\n"));
  ASSERT_TRUE(ToNameQuestion(Xterm));
  std::string XtermBytes;
  ASSERT_TRUE(SettledOutput(Xterm, XtermBytes));

  ASSERT_TRUE(StartProgram(Tmux));
  ASSERT_TRUE(ToNameQuestion(Tmux));
  std::string TmuxBytes;
  ASSERT_TRUE(SettledOutput(Tmux, TmuxBytes));
  EXPECT_EQ(TmuxBytes, XtermBytes);
  EXPECT_TRUE(ShownAllBlueByClient(Tmux));
}

// A window of 110 x 28, as konsole opens: the screen in its top-left corner,
// and the cells beside and below it in the terminal's own colours while the
// program runs and after it has ended, when the shell's next output starts
// below the form.
TEST_F(TmuxBce, LargerWindowIsPaintedOnlyWhereTheScreenIs) {
  SessionOptions O;
  O.Cols = 110;
  O.Rows = 28;
  ASSERT_TRUE(
      StartScript(Tmux, "exec 2> stderr\n" + ProgramCommand() + "\nprintf X\nexec sleep 60\n", O));
  ASSERT_TRUE(WaitUntil(Tmux, TitleComplete, nullptr, DefaultTimeoutMs, "the title screen"));
  ASSERT_TRUE(AttachClient(Tmux, O.Cols, O.Rows, C));
  auto FormAlone = [](const termmodel::TermModel& M) {
    return AllBlue(M) && PaintedOutside(M) == 0;
  };
  EXPECT_TRUE(ClientShows(C, FormAlone)) << ModelRows(C.Model);
  ASSERT_TRUE(TypeKeys(Tmux, ExampleKeys() + "\n"));
  auto Ended = [&](const termmodel::TermModel& M) {
    const termmodel::ModelCell X = termmodel::CellAt(M, 0, PaneRows);
    return FormAlone(M) && X.Ch == U'X' && X.TermBg == termmodel::DefaultColour &&
           X.TermFg == termmodel::DefaultColour;
  };
  EXPECT_TRUE(ClientShows(C, Ended)) << ModelRows(C.Model);
}

}  // namespace
}  // namespace e2e
