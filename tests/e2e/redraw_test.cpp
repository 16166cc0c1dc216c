// What a resize redraws, seen on a pty of the test's own: terminals move or
// reflow what they show when the window changes size, so after each resize
// the program's own bytes alone must paint every row of the window. Each
// repaint is played on a blank terminal model of the new size and compared,
// cell by cell, with the screen as the program last showed it whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

termmodel::ModelScreen Play(const std::string& Bytes, int Rows) {
  termmodel::ModelScreen S;
  termmodel::PlayScreen(Bytes, PaneCols, Rows, S);
  return S;
}

std::string Dump(const termmodel::ModelScreen& S) {
  std::string Rows;
  for (int Row = 0; Row < S.Rows; ++Row) {
    Rows += std::to_string(Row + 1) + ": " + termmodel::RowText(S, Row) + "\n";
  }
  return Rows;
}

// The window's rows are the screen's in order, less the one row LeftOut
// (0-based; -1 for none), in every character and colour (a blank's
// background only), the cursor with them; rows below the screen blank.
::testing::AssertionResult ShowsScreenWithout(const termmodel::ModelScreen& Window,
                                              const termmodel::ModelScreen& Screen, int LeftOut) {
  auto From = [&](int Row) { return LeftOut >= 0 && Row >= LeftOut ? Row + 1 : Row; };
  for (int Row = 0; Row < Window.Rows; ++Row) {
    for (int Col = 0; Col < Window.Cols; ++Col) {
      const termmodel::ModelCell& W = termmodel::ScreenCell(Window, Col, Row);
      const bool Below = From(Row) >= PaneRows;
      const termmodel::ModelCell& S = termmodel::ScreenCell(Screen, Col, Below ? 0 : From(Row));
      // A blank's pen colour shows nowhere.
      const bool Same = W.Ch == S.Ch && W.Bg == S.Bg && (W.Ch == U' ' || W.Fg == S.Fg);
      if (Below ? W.Ch != U' ' : !Same) {
        return ::testing::AssertionFailure()
               << "window row " << Row + 1 << " column " << Col + 1 << " is '"
               << static_cast<long>(W.Ch) << "' in " << W.Fg << " on " << W.Bg << ", not '"
               << static_cast<long>(S.Ch) << "' in " << S.Fg << " on " << S.Bg << "; window:\n"
               << Dump(Window) << "screen:\n"
               << Dump(Screen);
      }
    }
  }
  if (From(Window.CursorRow) != Screen.CursorRow || Window.CursorCol != Screen.CursorCol) {
    return ::testing::AssertionFailure() << "cursor at row " << Window.CursorRow + 1;
  }
  return ::testing::AssertionSuccess();
}

// The same for a window one row short: the screen less one of its empty rows,
// whichever the program chose.
::testing::AssertionResult ShowsScreenLessAnEmptyRow(const termmodel::ModelScreen& Window,
                                                     const termmodel::ModelScreen& Screen) {
  ::testing::AssertionResult Last = ::testing::AssertionFailure() << "no empty row";
  for (int Row = 0; Row < PaneRows; ++Row) {
    if (termmodel::RowText(Screen, Row).find_first_not_of(' ') != std::string::npos) continue;
    Last = ShowsScreenWithout(Window, Screen, Row);
    if (Last) break;
  }
  return Last;
}

class RedrawTest : public PtyTest {
 protected:
  // The window made Rows high, as a terminal does it (the pty is not the
  // program's controlling terminal: the SIGWINCH is sent here), until the
  // bytes since then alone show the screen, less one empty row where the
  // window is one row short; the last difference when they never do. Output
  // keeps those bytes.
  ::testing::AssertionResult Repaints(int Rows, const termmodel::ModelScreen& Screen) {
    Output.clear();
    winsize W{static_cast<unsigned short>(Rows), PaneCols, 0, 0};
    if (ioctl(Master, TIOCSWINSZ, &W) != 0 || kill(Pid, SIGWINCH) != 0) {
      return ::testing::AssertionFailure() << "no resize";
    }
    ::testing::AssertionResult Last = ::testing::AssertionFailure() << "nothing drawn";
    for (int Waited = 0; Waited < DefaultTimeoutMs; Waited += 50) {
      ReadUntil("", 50);
      if (Output.empty()) continue;
      const termmodel::ModelScreen Window = Play(Output, Rows);
      Last = Rows < PaneRows ? ShowsScreenLessAnEmptyRow(Window, Screen)
                             : ShowsScreenWithout(Window, Screen, -1);
      if (Last) break;
    }
    return Last << " (at " << Rows << " rows)";
  }
};

// From 30 rows to 26 (still large enough: nothing the program draws moves),
// to the 24 rows that leave out one of the screen's empty rows, and back to 25:
// on the title and in the field editor of the second screen, every row of
// the window is painted again.
TEST_F(RedrawTest, EveryResizeRepaintsEveryRowOfTheWindow) {
  winsize Tall{30, PaneCols, 0, 0};
  ASSERT_EQ(ioctl(Master, TIOCSWINSZ, &Tall), 0);
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil("Hit Enter To Continue.....", DefaultTimeoutMs)) << Output;
  ReadUntil("", 150);
  termmodel::ModelScreen Screen = Play(Output, 30);
  EXPECT_TRUE(Repaints(26, Screen));
  EXPECT_TRUE(Repaints(24, Screen));
  EXPECT_TRUE(Repaints(25, Screen));

  // Output holds the last repaint: the screen goes on from there.
  ASSERT_TRUE(AnswerUpToTheDescription()) << Output;
  ASSERT_TRUE(WriteAll("Typed"));
  for (int Waited = 0; Waited < DefaultTimeoutMs; Waited += 50) {
    ReadUntil("", 50);
    Screen = Play(Output, 25);
    if (termmodel::ScreenShows(Screen, " Typed")) break;
  }
  ReadUntil("", 150);
  Screen = Play(Output, 25);
  ASSERT_TRUE(termmodel::ScreenShows(Screen, " Typed")) << Dump(Screen);
  EXPECT_TRUE(Repaints(24, Screen));
  EXPECT_TRUE(Repaints(25, Screen));
}

}  // namespace
}  // namespace e2e
