// The program in terminals other than tmux, as users run it: GNU screen
// (whose terminal has no background-colour erase), seen through the tmux pane
// it runs in, and xterm on a virtual X display, typed on through the X server
// and read back through xterm's own print-screen and the display's pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/render.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/e2e/xterm_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* Title = "Application Generator";
constexpr const char* NamePrompt = "       Your Full Name: ";
constexpr int FieldRow = 17;
constexpr int FieldCol = 2;
constexpr int FieldWidth = 72;
constexpr char32_t LightShade = U'\u2591';  // the field's fill, code page 437's 176

// From the title screen to the description's field editor, as typed: '\n'
// is Enter.
const std::string ToFieldEditor =
    "\n"
    "nPat Example\nThe Example Board\nSam Sample\n123 Any Street\nSampletown\n"
    "Anystate\nA1B 2C3\n555-0134\n555-0187\n\n"
    "yYyyNnnnn\n"
    "2\nExample BBS 1.0\nyExample Mail Door\n18\nNone\nnAny nearby hub\n";
// From there to the closing screen.
const std::string ToClosingScreen =
    "A friendly board for programmers and readers of science fiction.\n03-15-1994\n\n";
constexpr const char* Closing =
    "   The file NLK.APP has been created for you.  If you have made any";
constexpr const char* PressEnter = "Press Enter To Continue...";

// The Enter that ends the closing screen moves it up a row: its first line
// from row 3 to row 2 below an empty one, its prompt from row 25 to row 24,
// an empty row below it. Row(R) is the text of row R, 1-based.
template <typename RowOf>
bool EndsScrolled(RowOf Row) {
  return Row(1).empty() && Row(2) == Closing && Row(24) == PressEnter && Row(25).empty();
}

struct GlyphCase {
  int Col, Row;
  char32_t Ch;
  int Fg;  // PC colour number
};

// A cell of each element of the title screen: glyph and colour.
constexpr GlyphCase TitleCells[] = {
    {15, 3, U'\u2580', 11},  // logo, upper half block
    {15, 4, U'\u2588', 11},  // logo, full block
    {16, 4, U'\u2584', 11},  // logo, lower half block
    {32, 3, U'N', 12},       // "NLK"
    {64, 3, U'(', 12},       // "(tm)"
    {16, 11, U'\u00B7', 9},  // ornament, middle dot
    {18, 11, U'\u2500', 9},  // ornament, horizontal line
    {27, 11, U'N', 15},      // the network's name
    {25, 14, U'A', 14},      // the program's title
    {50, 23, U'W', 11},      // credit
    {1, 25, U'H', 15},       // prompt
};

// The colour a cell shows. GNU screen, whose entry has eight colours, gets a
// bright foreground as bold plus its base colour, and draws it in the bright
// one.
template <typename AnyCell>
int ShownFg(const AnyCell& C) {
  return C.Bold && C.Fg >= 0 && C.Fg < 8 ? C.Fg + 8 : C.Fg;
}

// --- GNU screen inside a tmux pane ---

// GNU screen with its own terminal type, no status line and no messages,
// its sockets in the session's directory; its window stays open after the
// program ends, showing what the program left.
// The outer terminal may have said COLORTERM=truecolor, which screen passes
// on although it drops 24-bit colours.
struct ScreenCase {
  const char* Term;
  const char* ColorTerm;  // null: unset
};

std::string ScreenScript(const ScreenCase& Case) {
  std::string Term = Case.Term;
  std::string ColorTerm = Case.ColorTerm ? std::string("export COLORTERM=") + Case.ColorTerm + "\n"
                                         : "unset COLORTERM\n";
  return "command -v screen >/dev/null || { echo 'GNU screen is not installed'; sleep 60; }\n" +
         ColorTerm +
         "mkdir -m 700 sockets\n"
         "printf 'startup_message off\\nhardstatus off\\nautodetach off\\ndefbce off\\n' > "
         "screenrc\n"
         "SCREENDIR=\"$PWD/sockets\" exec screen -c screenrc -T " +
         Term + " sh -c " + ShellQuote(ProgramCommand() + "; exec sleep 60") + "\n";
}

bool PaneTitleComplete(const Screen& Sc) {
  return RowText(Sc, 25) == Prompt && RowText(Sc, 14).find(Title) == 24 && Sc.CursorY == 24 &&
         Sc.CursorX == static_cast<int>(std::strlen(Prompt));
}

// Every one of the 2000 cells on blue: on a terminal without bce that holds
// only if the program painted each cell itself.
::testing::AssertionResult AllCellsBlue(const Screen& Sc) {
  int NotBlue = 0;
  std::ostringstream First;
  for (int Row = 1; Row <= PaneRows; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Bg == 1) continue;
      if (NotBlue++ == 0) First << "column " << Col << " row " << Row << " background " << C.Bg;
    }
  }
  if (NotBlue == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << NotBlue << " of 2000 cells not blue, the first at " << First.str() << "\n"
         << DumpScreen(Sc);
}

class ScreenTest : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(StartScript(S, ScreenScript(GetParam()))); }
  void TearDown() override { StopSession(S); }
  Session S;
};

TEST_P(ScreenTest, TitleScreenIsBlueInEveryCell) {
  Screen Sc;
  ASSERT_TRUE(WaitUntil(S, PaneTitleComplete, &Sc, DefaultTimeoutMs, "the title screen"));
  for (const GlyphCase& G : TitleCells) {
    Cell C = CellAt(Sc, G.Col, G.Row);
    EXPECT_EQ(C.Ch, G.Ch) << "column " << G.Col << " row " << G.Row;
    EXPECT_EQ(ShownFg(C), G.Fg) << "column " << G.Col << " row " << G.Row;
  }
  EXPECT_TRUE(AllCellsBlue(Sc));
}

TEST_P(ScreenTest, LineTypedShowsOnBlueAfterItsPrompt) {
  ASSERT_TRUE(WaitUntil(S, PaneTitleComplete, nullptr, DefaultTimeoutMs, "the title screen"));
  ASSERT_TRUE(TypeKeys(S, "\nnPat Example"));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, std::string(NamePrompt) + "Pat Example", &Sc));
  EXPECT_EQ(RowText(Sc, 5), std::string(NamePrompt) + "Pat Example");
  int AnswerCol = static_cast<int>(std::strlen(NamePrompt)) + 1;
  EXPECT_EQ(ShownFg(CellAt(Sc, 8, 5)), 14);          // the prompt in yellow
  EXPECT_EQ(ShownFg(CellAt(Sc, AnswerCol, 5)), 15);  // the answer in white
  EXPECT_EQ(Sc.CursorX, AnswerCol - 1 + 11);
  EXPECT_EQ(Sc.CursorY, 4);
  EXPECT_TRUE(AllCellsBlue(Sc));
}

bool FieldShows(const Screen& Sc, const std::string& Text) {
  std::string Want = Text;
  for (std::size_t I = Text.size(); I < FieldWidth; ++I) Want += "\u2591";
  return RowText(Sc, FieldRow) == " " + Want;
}

TEST_P(ScreenTest, FieldEditorEditsInItsField) {
  ASSERT_TRUE(WaitUntil(S, PaneTitleComplete, nullptr, DefaultTimeoutMs, "the title screen"));
  ASSERT_TRUE(TypeKeys(S, ToFieldEditor));
  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& Now) { return FieldShows(Now, "") && Now.CursorY == FieldRow - 1; }, &Sc,
      DefaultTimeoutMs, "the empty field"));
  for (int Col = FieldCol; Col < FieldCol + FieldWidth; ++Col) {
    Cell C = CellAt(Sc, Col, FieldRow);
    ASSERT_EQ(C.Ch, LightShade) << "column " << Col;
    ASSERT_EQ(ShownFg(C), 15) << "column " << Col;
    ASSERT_EQ(C.Bg, 1) << "column " << Col;
  }
  EXPECT_EQ(Sc.CursorX, FieldCol - 1);

  // Typed, a character rubbed out, one put in at the start.
  ASSERT_TRUE(SendText(S, "bcd") && SendKeys(S, {"BSpace", "Home"}) && SendText(S, "a"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& Now) { return FieldShows(Now, "abc") && Now.CursorX == FieldCol; }, &Sc,
      DefaultTimeoutMs, "the edited field"));
  EXPECT_EQ(ShownFg(CellAt(Sc, FieldCol, FieldRow)), 15);
  EXPECT_EQ(CellAt(Sc, FieldCol, FieldRow).Bg, 1);
  EXPECT_TRUE(AllCellsBlue(Sc));
}

// Without bce the row the scroll brings in is blue only if the program
// painted it.
TEST_P(ScreenTest, ClosingScreenScrollsUpAtTheEnd) {
  ASSERT_TRUE(WaitUntil(S, PaneTitleComplete, nullptr, DefaultTimeoutMs, "the title screen"));
  ASSERT_TRUE(TypeKeys(S, ToFieldEditor + ToClosingScreen));
  ASSERT_TRUE(WaitForText(S, PressEnter + std::string()));
  ASSERT_TRUE(WaitForText(S, Closing));
  ASSERT_TRUE(TypeKeys(S, "\n"));
  Screen Sc;
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& Now) { return EndsScrolled([&](int Row) { return RowText(Now, Row); }); },
      &Sc, DefaultTimeoutMs, "the closing screen scrolled up a row"));
  EXPECT_EQ(Sc.CursorX, 0);
  EXPECT_EQ(Sc.CursorY, 24);
  EXPECT_EQ(ShownFg(CellAt(Sc, 4, 2)), 11);
  EXPECT_EQ(ShownFg(CellAt(Sc, 1, 24)), 15);
  EXPECT_TRUE(AllCellsBlue(Sc));
}

INSTANTIATE_TEST_SUITE_P(Terms, ScreenTest,
                         ::testing::Values(ScreenCase{"screen", nullptr},
                                           ScreenCase{"screen-256color", nullptr},
                                           ScreenCase{"screen-256color", "truecolor"}),
                         [](const ::testing::TestParamInfo<ScreenCase>& I) {
                           std::string Name = I.param.Term;
                           if (I.param.ColorTerm) Name += std::string("_") + I.param.ColorTerm;
                           for (char& C : Name) {
                             if (C == '-') C = '_';
                           }
                           return Name;
                         });

// --- xterm under Xvfb ---

using termmodel::ModelCell;
using termmodel::ModelScreen;

ModelCell XCell(const ModelScreen& Sc, int Col, int Row) {
  return termmodel::ScreenCell(Sc, Col - 1, Row - 1);
}

std::string XRow(const ModelScreen& Sc, int Row) {
  return termmodel::RowText(Sc, Row - 1);
}

bool XtermTitleComplete(const ModelScreen& Sc) {
  return XRow(Sc, 25) == Prompt && XRow(Sc, 14).find(Title) == 24;
}

bool XtermFieldShows(const ModelScreen& Sc, const std::string& Text) {
  std::string Want = " " + Text;
  for (std::size_t I = Text.size(); I < FieldWidth; ++I) Want += "\u2591";
  return XRow(Sc, FieldRow) == Want;
}

// Cells that show some of the terminal's default background: what a cell
// the program did not paint looks like.
int CellsShowingDefault(const Pixels& P, std::string* FirstAt = nullptr) {
  int Count = 0;
  for (int Row = 1; Row <= PaneRows; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      int All = 0, Low = 0;
      CountInCell(P, Col, Row, DefaultBackgroundRgb, All, Low);
      if (All == 0) continue;
      if (Count++ == 0 && FirstAt != nullptr) {
        *FirstAt = "column " + std::to_string(Col) + " row " + std::to_string(Row);
      }
    }
  }
  return Count;
}

// The print leaves out cells only ever erased; the pixels show them all.
bool WaitForEveryCellPainted(XtermSession& X) {
  return WaitForPixels(
      X, [](const Pixels& P) { return CellsShowingDefault(P) == 0; }, nullptr, "every cell painted",
      [](const Pixels& P) {
        std::string First;
        int N = CellsShowingDefault(P, &First);
        return std::to_string(N) + " cells show the default background, the first at " + First;
      });
}

enum class Shape { None, Underline, Block, Other };

const char* ShapeName(Shape S) {
  switch (S) {
    case Shape::None:
      return "no cursor";
    case Shape::Underline:
      return "underline";
    case Shape::Block:
      return "block";
    case Shape::Other:
      break;
  }
  return "something else";
}

// The cursor's shape as drawn in the cell: a bar across its lower part, or
// most of the cell in the cursor's colour.
Shape CursorIn(const Pixels& P, int Col, int Row) {
  int All = 0, Low = 0;
  CountInCell(P, Col, Row, CursorRgb, All, Low);
  int Area = P.CellWidth * P.CellHeight;
  if (All == 0) return Shape::None;
  if (Low == All && All < Area / 3) return Shape::Underline;
  if (2 * All >= Area) return Shape::Block;
  return Shape::Other;
}

bool WaitForCursor(XtermSession& X, int Col, int Row, Shape Want) {
  return WaitForPixels(
      X, [&](const Pixels& P) { return CursorIn(P, Col, Row) == Want; }, nullptr,
      std::string("a ") + ShapeName(Want) + " cursor at column " + std::to_string(Col) + " row " +
          std::to_string(Row),
      [&](const Pixels& P) { return std::string(ShapeName(CursorIn(P, Col, Row))) + " there"; });
}

class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartXtermProgram(X)); }
  void TearDown() override { StopXterm(X); }

  bool ReachFieldEditor() {
    return WaitForXterm(X, XtermTitleComplete, nullptr, "the title screen") &&
           XText(X, ToFieldEditor) &&
           WaitForXterm(
               X, [](const ModelScreen& Sc) { return XtermFieldShows(Sc, ""); }, nullptr,
               "the empty field");
  }

  XtermSession X;
};

TEST_F(XtermTest, TitleScreenShowsItsGlyphsAndColoursOnBlueInEveryCell) {
  ModelScreen Sc;
  ASSERT_TRUE(WaitForXterm(X, XtermTitleComplete, &Sc, "the title screen"));
  for (const GlyphCase& G : TitleCells) {
    ModelCell C = XCell(Sc, G.Col, G.Row);
    EXPECT_EQ(C.Ch, G.Ch) << "column " << G.Col << " row " << G.Row;
    EXPECT_EQ(C.Fg, G.Fg) << "column " << G.Col << " row " << G.Row;
    EXPECT_EQ(C.Bg, 1) << "column " << G.Col << " row " << G.Row;
    // xterm's entry lists 8 colours, but xterm shows the bright ones as
    // themselves: no bold font in their place.
    EXPECT_FALSE(C.Blink || C.Bold) << "column " << G.Col << " row " << G.Row;
  }
  ASSERT_TRUE(WaitForEveryCellPainted(X));
  ASSERT_TRUE(WaitForCursor(X, 27, 25, Shape::Underline));
}

TEST_F(XtermTest, LineTypedShowsAfterItsPrompt) {
  ASSERT_TRUE(WaitForXterm(X, XtermTitleComplete, nullptr, "the title screen"));
  ASSERT_TRUE(XText(X, "\nnPat Example"));
  ModelScreen Sc;
  std::string Row5 = std::string(NamePrompt) + "Pat Example";
  ASSERT_TRUE(WaitForXterm(
      X, [&](const ModelScreen& Now) { return XRow(Now, 5) == Row5; }, &Sc, "the typed name"));
  int AnswerCol = static_cast<int>(std::strlen(NamePrompt)) + 1;
  EXPECT_EQ(XCell(Sc, 8, 5).Fg, 14);
  EXPECT_EQ(XCell(Sc, AnswerCol, 5).Fg, 15);
  EXPECT_FALSE(XCell(Sc, AnswerCol, 5).Bold);
  EXPECT_EQ(XCell(Sc, AnswerCol, 5).Bg, 1);
  ASSERT_TRUE(WaitForCursor(X, AnswerCol + 11, 5, Shape::Underline));
}

TEST_F(XtermTest, FieldEditorCursorIsAnUnderlineToInsertAndABlockToOverwrite) {
  ASSERT_TRUE(ReachFieldEditor());
  ASSERT_TRUE(WaitForCursor(X, FieldCol, FieldRow, Shape::Underline));
  ASSERT_TRUE(XKeys(X, {"Insert"}));
  ASSERT_TRUE(WaitForCursor(X, FieldCol, FieldRow, Shape::Block));
  ASSERT_TRUE(XKeys(X, {"Insert"}));
  ASSERT_TRUE(WaitForCursor(X, FieldCol, FieldRow, Shape::Underline));
}

// Keys as xterm itself encodes them (SS3 and CSI forms, modifiers as
// parameters, Alt as Esc and the letter): each reaches the field editor
// whole. A sequence decoded wrong leaves its tail in the field as text.
TEST_F(XtermTest, KeysInXtermsOwnFormsReachTheFieldEditorWhole) {
  ASSERT_TRUE(ReachFieldEditor());
  ASSERT_TRUE(XText(X, "ab"));
  ASSERT_TRUE(WaitForXterm(
      X, [](const ModelScreen& Sc) { return XtermFieldShows(Sc, "ab"); }, nullptr, "\"ab\""));
  // A lone Esc is told from the start of a sequence by the pause after it,
  // as a user's next key comes.
  ASSERT_TRUE(XKeys(X, {"Escape"}));
  usleep(300 * 1000);
  // Keys the field editor beeps at and otherwise ignores.
  ASSERT_TRUE(XKeys(
      X, {"F1",        "F2",       "F3",      "F4",      "F5",        "F6",        "F7",    "F8",
          "F9",        "F10",      "F11",     "F12",     "Up",        "Down",      "Prior", "Next",
          "shift+Tab", "shift+F1", "ctrl+F5", "alt+F10", "ctrl+Left", "ctrl+Right"}));
  // Keys that edit: "ab" becomes "xab", "xaby", then "xby", "xy", and in
  // overwrite mode "xz", "xzw"; Shift+Del deletes as Del does: "zw" (xterm
  // keeps Shift+Ins for pasting). Alt+q is Esc (a beep) and q: "qqzw".
  ASSERT_TRUE(XKeys(X, {"Home", "x", "End", "y", "Left", "Left", "BackSpace", "Delete", "Insert",
                        "z", "Left", "Right", "w"}));
  ModelScreen Sc;
  ASSERT_TRUE(WaitForXterm(
      X, [](const ModelScreen& Now) { return XtermFieldShows(Now, "xzw"); }, &Sc, "\"xzw\""));
  ASSERT_TRUE(WaitForCursor(X, FieldCol + 3, FieldRow, Shape::Block));
  ASSERT_TRUE(XKeys(X, {"Home", "shift+Delete", "Insert", "q", "alt+q"}));
  ASSERT_TRUE(WaitForXterm(
      X, [](const ModelScreen& Now) { return XtermFieldShows(Now, "qqzw"); }, &Sc, "\"qqzw\""));
  ASSERT_TRUE(WaitForCursor(X, FieldCol + 2, FieldRow, Shape::Underline));
}

// xterm has bce: the scroll paints the new row in the pen's blue, and every
// cell of the window still shows the program's colours.
TEST(XtermEnd, ClosingScreenScrollsUpAtTheEnd) {
  XtermSession X;
  ASSERT_TRUE(StartXterm(X, ProgramCommand() + "; exec sleep 60"));
  ASSERT_TRUE(WaitForXterm(X, XtermTitleComplete, nullptr, "the title screen"));
  ASSERT_TRUE(XText(X, ToFieldEditor + ToClosingScreen));
  ASSERT_TRUE(WaitForXterm(
      X, [](const ModelScreen& Sc) { return XRow(Sc, 3) == Closing; }, nullptr,
      "the closing screen"));
  ASSERT_TRUE(XKeys(X, {"Return"}));
  ModelScreen Sc;
  ASSERT_TRUE(WaitForXterm(
      X,
      [](const ModelScreen& Now) { return EndsScrolled([&](int Row) { return XRow(Now, Row); }); },
      &Sc, "the closing screen scrolled up a row"));
  // At the start of the empty row, in the user's own shape again.
  ASSERT_TRUE(WaitForCursor(X, 1, 25, Shape::Block));
  EXPECT_EQ(XCell(Sc, 4, 2).Fg, 11);
  EXPECT_EQ(XCell(Sc, 1, 24).Fg, 15);
  // The new row blue all along, but for the cursor's cell.
  auto BlueCells = [](const Pixels& P) {
    int Blue = 0;
    for (int Col = 2; Col <= PaneCols; ++Col) {
      int All = 0, Low = 0;
      CountInCell(P, Col, PaneRows, platform::VgaRgb[1], All, Low);
      Blue += All == P.CellWidth * P.CellHeight;
    }
    return Blue;
  };
  ASSERT_TRUE(WaitForPixels(
      X, [&](const Pixels& P) { return BlueCells(P) == PaneCols - 1; }, nullptr,
      "the new row in blue",
      [&](const Pixels& P) { return std::to_string(BlueCells(P)) + " of its cells blue"; }));
  ASSERT_TRUE(WaitForEveryCellPainted(X));
  StopXterm(X);
}

}  // namespace
}  // namespace e2e
