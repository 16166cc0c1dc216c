// The form in windows of another size than the screen's, as users have them:
// a pane under tmux's status line, GNU screen with a caption and a hardstatus
// line, a split pane, resizes while typing, and an xterm larger than the
// screen, looked at after the program has ended.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/example_session.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/e2e/xterm_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

constexpr const char* TitlePrompt = "Hit Enter To Continue.....";
constexpr const char* Title = "Application Generator";
constexpr const char* Closing = "   The file NLK.APP has been created for you.";
constexpr const char* LastQuestion = "    Other [Y/N]: No";
constexpr const char* FirstLine = "Please Answer The Following Questions:";
constexpr int FieldRow = 17;
constexpr int FieldWidth = 72;

const std::string Description = "A friendly board for programmers and readers of science fiction.";

// The example session up to the description's field editor.
std::string ToFieldEditor() {
  const std::string Keys = ExampleKeys();
  return Keys.substr(0, Keys.find(Description));
}

// The field editor's row as it shows Text, cursor after it.
std::string FieldText(const std::string& Text) {
  std::string Row = " " + Text;
  for (std::size_t I = Text.size(); I < FieldWidth; ++I) Row += "\u2591";
  return Row;
}

bool RowIs(const Screen& Sc, const std::string& Text, int& Row) {
  for (Row = 1; Row <= Sc.Height; ++Row) {
    if (RowText(Sc, Row) == Text) return true;
  }
  return false;
}

// The field shows Text on some row, with the cursor after it.
std::function<bool(const Screen&)> FieldShows(const std::string& Text, int Rows) {
  return [Text, Rows](const Screen& Sc) {
    int Row;
    return Sc.Height == Rows && RowIs(Sc, FieldText(Text), Row) && Sc.CursorY == Row - 1 &&
           Sc.CursorX == 1 + static_cast<int>(Text.size());
  };
}

// Now, a window shorter than the screen, shows Full (the same screen in 25
// rows) as it must: rows of it, whole and in order; every row with text
// while there is room for them (the cursor's counts), else a run of them in
// a row; the cursor on its own cell.
::testing::AssertionResult ShowsRowsOf(const Screen& Full, const Screen& Now) {
  std::vector<int> TextRows;  // of Full
  for (int R = 1; R <= Full.Height; ++R) {
    if (!RowText(Full, R).empty() || R == Full.CursorY + 1) TextRows.push_back(R);
  }
  std::vector<int> Matched;  // the rows of Full that rows with text of Now show
  int From = 1;
  for (int R = 1; R <= Now.Height; ++R) {
    const std::string Text = RowText(Now, R);
    while (From <= Full.Height && RowText(Full, From) != Text) ++From;
    if (From > Full.Height) {
      return ::testing::AssertionFailure() << "row " << R << " is no row of the screen in order\n"
                                           << DumpScreen(Now) << "the screen:\n"
                                           << DumpScreen(Full);
    }
    if (!Text.empty()) Matched.push_back(From);
    ++From;
  }
  if (RowText(Now, Now.CursorY + 1) != RowText(Full, Full.CursorY + 1) ||
      Now.CursorX != Full.CursorX) {
    return ::testing::AssertionFailure() << "the cursor is not on its cell\n" << DumpScreen(Now);
  }
  std::vector<int> Want;  // the rows with text Now must show
  for (int R : TextRows) {
    if (!RowText(Full, R).empty()) Want.push_back(R);
  }
  if (static_cast<int>(TextRows.size()) > Now.Height) {
    std::size_t At = 0;
    while (At < Want.size() && Want[At] != (Matched.empty() ? -1 : Matched[0])) ++At;
    Want.assign(Want.begin() + static_cast<long>(At),
                Want.begin() + static_cast<long>(std::min(Want.size(), At + Matched.size())));
  }
  if (Matched != Want) {
    return ::testing::AssertionFailure() << "rows with text left out\n"
                                         << DumpScreen(Now) << "the screen:\n"
                                         << DumpScreen(Full);
  }
  return ::testing::AssertionSuccess();
}

class WindowsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DetachClient(C);
    StopSession(S);
  }
  // At the closing screen: NLK.APP is the example's, and Enter ends the run
  // with status 0.
  void ExpectExampleFileAndEnd() {
    std::string Written;
    ASSERT_TRUE(ReadFile(DirFile(S, "NLK.APP"), Written));
    EXPECT_EQ(Written, ExampleFile());
    ASSERT_TRUE(SendKeys(S, {"Enter"}));
    int Code = -1;
    ASSERT_TRUE(WaitForExit(S, Code));
    EXPECT_EQ(Code, 0);
  }
  Session S;
  Client C;
};

// tmux as it starts, its status line on, in a terminal of 80 x 24: a pane of
// 23 rows, in which the whole form runs and writes the example's file.
TEST_F(WindowsTest, PaneUnderTmuxsStatusLineRunsTheWholeForm) {
  SessionOptions O;
  O.Rows = 24;
  O.StatusLine = true;
  ASSERT_TRUE(StartProgram(S, O));
  ASSERT_TRUE(AttachClient(S, 80, 24, C));
  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return X.Height == 23 && RowText(X, 23) == TitlePrompt && ScreenContains(X, Title) &&
               X.CursorY == 22;
      },
      &Sc, DefaultTimeoutMs, "the title in 23 rows"));
  const std::string Keys = ExampleKeys();
  const std::size_t EndOfScreen1 = Keys.find("yYyyNnnnn") + 9;
  ASSERT_TRUE(TypeKeys(S, Keys.substr(0, EndOfScreen1)));
  // Its 23 rows with text, all of them.
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return RowText(X, 1) == FirstLine && RowText(X, 22) == LastQuestion &&
               RowText(X, 23) == "Press Enter To Continue...";
      },
      &Sc, DefaultTimeoutMs, "the first screen whole in 23 rows"));
  ASSERT_TRUE(TypeKeys(S, Keys.substr(EndOfScreen1)));
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return ScreenContains(X, Closing) && RowText(X, 23) == "Press Enter To Continue...";
      },
      &Sc, DefaultTimeoutMs, "the closing screen"));
  ExpectExampleFileAndEnd();
}

// GNU screen with a caption and a hardstatus line in a terminal of 24 rows:
// the form in the 22 rows left, every cell painted blue (screen erases in
// its own background), the field editor typed into on its row.
TEST_F(WindowsTest, GnuScreenWithCaptionAndHardstatusShowsTheFormIn22Rows) {
  SessionOptions O;
  O.Rows = 24;
  ASSERT_TRUE(StartScript(
      S,
      "command -v screen >/dev/null || { echo 'GNU screen is not installed'; sleep 60; }\n"
      "unset COLORTERM\nmkdir -m 700 sockets\n"
      "printf 'startup_message off\\nautodetach off\\ndefbce off\\ncaption always\\n"
      "hardstatus alwayslastline \"%%H\"\\n' > screenrc\n"
      "SCREENDIR=\"$PWD/sockets\" exec screen -c screenrc -T screen-256color " +
          ProgramCommand() + "\n",
      O));
  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return RowText(X, 22) == TitlePrompt && ScreenContains(X, Title) && X.CursorY == 21;
      },
      &Sc, DefaultTimeoutMs, "the title in screen's 22 rows"));
  for (int Row = 1; Row <= 22; ++Row) {
    for (int Col = 1; Col <= 80; ++Col) {
      ASSERT_EQ(CellAt(Sc, Col, Row).Bg, 1) << "column " << Col << " row " << Row << "\n"
                                            << DumpScreen(Sc);
    }
  }
  ASSERT_TRUE(TypeKeys(S, ToFieldEditor() + "A friendly"));
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        int Row;
        return RowIs(X, FieldText("A friendly"), Row) && X.CursorY == Row - 1 && X.CursorX == 11 &&
               Row <= 22;
      },
      &Sc, DefaultTimeoutMs, "the field typed into"));
  EXPECT_TRUE(ScreenContains(Sc, "Provide one line of text about your BBS")) << DumpScreen(Sc);
}

// A pane of 12 rows under another: the whole form runs, each screen shows
// the rows with text round the cursor, and the example's file is written.
TEST_F(WindowsTest, SplitPaneOfTwelveRowsRunsTheWholeForm) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(SplitPane(S, 12));
  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return X.Height == 12 && RowText(X, 12) == TitlePrompt && ScreenContains(X, Title) &&
               ScreenContains(X, "NLK") && X.CursorY == 11;
      },
      &Sc, DefaultTimeoutMs, "the title in 12 rows"));
  ASSERT_TRUE(TypeKeys(S, ToFieldEditor()));
  ASSERT_TRUE(WaitUntil(S, FieldShows("", 12), &Sc, DefaultTimeoutMs, "the field editor"));
  ASSERT_TRUE(SendText(S, Description));
  ASSERT_TRUE(WaitUntil(S, FieldShows(Description, 12), &Sc, DefaultTimeoutMs, "the description"));
  ASSERT_TRUE(TypeKeys(S, "\n03-15-1994\n\n"));
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return RowText(X, 12) == "Press Enter To Continue..." && X.CursorY == 11 &&
               X.CursorX == 26 && ScreenContains(X, "   Late calls/emergency's");
      },
      &Sc, DefaultTimeoutMs, "the closing screen's last rows"));
  ExpectExampleFileAndEnd();
}

// Full with the field editor's row showing Text and the cursor after it.
Screen WithField(Screen Full, const std::string& Text) {
  for (int Col = 2; Col <= 1 + FieldWidth; ++Col) {
    Cell& C = Full.Cells[static_cast<std::size_t>((FieldRow - 1) * Full.Width + Col - 1)];
    const std::size_t At = static_cast<std::size_t>(Col - 2);
    C.Ch = At < Text.size() ? static_cast<char32_t>(Text[At]) : U'\u2591';
  }
  Full.CursorX = 1 + static_cast<int>(Text.size());
  return Full;
}

// Typing in the field editor between resizes to 18, 23, 12 and 9 rows and
// back, then at the closing screen the same: every key is kept, and each
// size shows the screen as it must.
TEST_F(WindowsTest, ResizesWhileTypingKeepEveryKeyAndShowTheScreenRight) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(TypeKeys(S, ToFieldEditor()));
  Screen Full;
  ASSERT_TRUE(WaitUntil(S, FieldShows("", 25), &Full, DefaultTimeoutMs, "the field editor"));
  const char* Pieces[] = {"A friendly board", " for programmers", " and readers",
                          " of science fiction."};
  const int Sizes[] = {18, 23, 12};
  std::string Typed;
  for (int I = 0; I < 3; ++I) {
    SCOPED_TRACE(testing::Message() << Sizes[I] << " rows");
    ASSERT_TRUE(SendText(S, Pieces[I]));
    Typed += Pieces[I];
    ASSERT_TRUE(Resize(S, 80, Sizes[I]));
    const Screen Want = WithField(Full, Typed);
    Screen Sc;
    ASSERT_TRUE(WaitUntil(
        S, [&](const Screen& X) { return FieldShows(Typed, Sizes[I])(X) && ShowsRowsOf(Want, X); },
        &Sc, DefaultTimeoutMs, "the field in " + std::to_string(Sizes[I]) + " rows"))
        << ShowsRowsOf(Want, Sc).message();
  }
  ASSERT_TRUE(Resize(S, 80, 9));
  ASSERT_TRUE(WaitForText(S, "(now 80 x 9)"));
  // Keys typed at the notice are dropped: the next go once the form is back.
  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitUntil(S, FieldShows(Typed, 25), nullptr, DefaultTimeoutMs, "the field again"));
  ASSERT_TRUE(SendText(S, Pieces[3]));
  Typed += Pieces[3];
  ASSERT_TRUE(WaitUntil(S, FieldShows(Typed, 25), nullptr, DefaultTimeoutMs, "the field whole"));

  ASSERT_TRUE(TypeKeys(S, "\n03-15-1994\n\n"));
  ASSERT_TRUE(WaitUntil(
      S,
      [](const Screen& X) {
        return X.Height == 25 && RowText(X, 25) == "Press Enter To Continue..." &&
               ScreenContains(X, Closing);
      },
      &Full, DefaultTimeoutMs, "the closing screen"));
  for (int Rows : {23, 18, 12}) {
    ASSERT_TRUE(Resize(S, 80, Rows));
    Screen Sc;
    ASSERT_TRUE(WaitUntil(
        S, [&](const Screen& X) { return X.Height == Rows && ShowsRowsOf(Full, X); }, &Sc,
        DefaultTimeoutMs, "the closing screen in " + std::to_string(Rows) + " rows"))
        << ShowsRowsOf(Full, Sc).message();
  }
  ASSERT_TRUE(Resize(S, 80, 9));
  ASSERT_TRUE(WaitForText(S, "(now 80 x 9)"));
  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitUntil(
      S,
      [&](const Screen& X) {
        for (int R = 1; R <= 25; ++R) {
          if (RowText(X, R) != RowText(Full, R)) return false;
        }
        return X.CursorX == Full.CursorX && X.CursorY == Full.CursorY;
      },
      nullptr, DefaultTimeoutMs, "the closing screen in 25 rows again"));
  ExpectExampleFileAndEnd();
}

// --- windows larger than the screen ---

// A window wider than the screen does not wrap after its 80th column: an
// answer typed past it goes on at the start of the screen's next row, as on
// the screen, and nothing stands beyond column 80.
TEST_F(WindowsTest, AnAnswerPastColumn80GoesOnInTheNextRowOfAWideWindow) {
  SessionOptions O;
  O.Cols = 110;
  O.Rows = 28;
  ASSERT_TRUE(StartProgram(S, O));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return ScreenContains(X, TitlePrompt); }, nullptr, DefaultTimeoutMs,
      "the title"));
  const std::string Name = std::string(70, 'A') + std::string(30, 'B');
  ASSERT_TRUE(TypeKeys(S, "\nn" + Name));
  const std::string Label = "       Your Full Name: ";
  const std::size_t OnFirstRow = 80 - Label.size();
  Screen Sc;
  EXPECT_TRUE(WaitUntil(
      S,
      [&](const Screen& X) {
        return RowText(X, 5) == Label + Name.substr(0, OnFirstRow) &&
               RowText(X, 6) == Name.substr(OnFirstRow);
      },
      &Sc, DefaultTimeoutMs, "the name wrapped after column 80"))
      << "row 5: " << RowText(Sc, 5) << "\nrow 6: " << RowText(Sc, 6);
}

// Cells of the xterm's pixels that show anything but the terminal's own
// colours (its background, its text, its cursor), outside the screen's
// 80 x 25 in the top-left corner; and cells inside it that show the
// terminal's background, which the form paints over.
int PaintedOutside(const Pixels& P, int Cols, int Rows, std::string& First) {
  int Count = 0;
  for (int Row = 1; Row <= Rows; ++Row) {
    for (int Col = 1; Col <= Cols; ++Col) {
      int Own = 0, Low = 0;
      for (unsigned Rgb : {DefaultBackgroundRgb, DefaultForegroundRgb, CursorRgb}) {
        int N = 0;
        CountInCell(P, Col, Row, Rgb, N, Low);
        Own += N;
      }
      int Background = 0;
      CountInCell(P, Col, Row, DefaultBackgroundRgb, Background, Low);
      const bool Inside = Col <= 80 && Row <= 25;
      const bool Wrong = Inside ? Background > 0 : Own < P.CellWidth * P.CellHeight;
      if (!Wrong) continue;
      if (Count++ == 0) {
        First = (Inside ? "unpainted at column " : "painted at column ") + std::to_string(Col) +
                " row " + std::to_string(Row);
      }
    }
  }
  return Count;
}

// xterm at 100 x 30: the form in the top-left corner and not a cell beside or
// below it painted, while the program runs nor after it has ended, when the
// shell's next output starts below the form in the terminal's own colours.
class LargeWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { StopXterm(X); }
  XtermSession X;
};

TEST_F(LargeWindowTest, XtermOf100By30IsPaintedOnlyWhereTheScreenIs) {
  XtermOptions O;
  O.Cols = 100;
  O.Rows = 30;
  ASSERT_TRUE(StartXterm(X, ProgramCommand() + "; printf X; exec sleep 60", O));
  auto NothingOutside = [&](const Pixels& P) {
    std::string First;
    return PaintedOutside(P, O.Cols, O.Rows, First) == 0;
  };
  auto Why = [&](const Pixels& P) {
    std::string First;
    const int N = PaintedOutside(P, O.Cols, O.Rows, First);
    return std::to_string(N) + " cells wrong, the first " + First;
  };
  EXPECT_TRUE(WaitForXterm(
      X,
      [](const termmodel::ModelScreen& Sc) {
        return termmodel::RowText(Sc, 24) == TitlePrompt &&
               termmodel::RowText(Sc, 13).find(Title) != std::string::npos;
      },
      nullptr, "the title in the top-left corner"));
  EXPECT_TRUE(WaitForPixels(X, NothingOutside, nullptr, "the title alone painted", Why));
  ASSERT_TRUE(XText(X, ExampleKeys() + "\n"));
  termmodel::ModelScreen Sc;
  ASSERT_TRUE(WaitForXterm(
      X, [](const termmodel::ModelScreen& Now) { return termmodel::RowText(Now, 25) == "X"; }, &Sc,
      "the shell's X below the form"));
  EXPECT_EQ(termmodel::RowText(Sc, 23), "Press Enter To Continue...");
  const termmodel::ModelCell XCell = termmodel::ScreenCell(Sc, 0, 25);
  EXPECT_EQ(XCell.Fg, termmodel::DefaultColour);
  EXPECT_EQ(XCell.Bg, termmodel::DefaultColour);
  EXPECT_TRUE(WaitForPixels(X, NothingOutside, nullptr, "nothing painted after the end", Why));
}

}  // namespace
}  // namespace e2e
