// The terminal model every screen test reads through: PC colours and code
// page 437 back from what libvterm holds, the cells a terminal without
// background-colour erase leaves in its default colours, and the record of
// sequences libvterm does not know.
#include "tests/support/vterm_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using termmodel::DefaultColour;
using termmodel::ModelCell;
using termmodel::TermModel;

// Ties an 80 by 25 model to a scope, so each case starts with a fresh terminal and closes it even
// when an assertion leaves the test early.
struct Model {
  TermModel M{};
  explicit Model(bool Bce = true) { termmodel::OpenModel(M, 80, 25, Bce); }
  ~Model() { termmodel::CloseModel(M); }
};

// The same bytes go to two terminals that differ only in bce. Erased or scrolled-in cells take the
// pen's background on one and the default on the other, and count as not printed.
TEST(TermModel, EraseAndScrollPaintThePenOnlyWithBce) {
  struct Case {
    const char* Name;
    const char* Bytes;
    int Col, Row;  // a blank cell the sequence left
    int BceBg;     // its background on a bce terminal; default without
  };
  // Sequences count from 1, Col and Row from 0: "5;10H" is column 9 of row 4, and ECH 3 then
  // clears columns 9 to 11. Backgrounds are PC numbers, where blue is 1 and red 4, while SGR 44 is
  // blue and 41 red. In the last case the second line feed comes after the pen is reset, so the
  // row must carry its blue up to row 23.
  const Case Cases[] = {
      {"ED 2", "\x1b[44m\x1b[2J", 40, 12, 1},
      {"EL", "\x1b[5;10H\x1b[41m\x1b[K", 79, 4, 4},
      {"ECH", "\x1b[5;10H\x1b[42m\x1b[3X", 11, 4, 2},
      {"line feed at the bottom", "\x1b[46m\x1b[25H\n", 0, 24, 3},
      {"scrolled, then moved up", "\x1b[44m\x1b[25H\n\x1b[0m\n", 0, 23, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Model Bce(true), NoBce(false);
    termmodel::FeedModel(Bce.M, C.Bytes);
    termmodel::FeedModel(NoBce.M, C.Bytes);
    ModelCell A = termmodel::CellAt(Bce.M, C.Col, C.Row);
    ModelCell B = termmodel::CellAt(NoBce.M, C.Col, C.Row);
    EXPECT_EQ(A.Bg, C.BceBg);
    EXPECT_EQ(B.Bg, DefaultColour);
    EXPECT_EQ(B.TermBg, DefaultColour);
    EXPECT_FALSE(A.Printed);
    EXPECT_TRUE(Bce.M.Unrecognised.empty());
  }
}

// A space that was sent is a printed cell and keeps the pen, though it looks like an erased one.
// Column 2 was only erased, so it falls back to the default.
TEST(TermModel, PrintedCellsKeepThePenWithoutBceToo) {
  Model NoBce(false);
  termmodel::FeedModel(NoBce.M, "\x1b[44;93m\x1b[2J\x1b[25HA \n");
  // "A" and the blank after it were written on the last row, then scrolled up.
  for (int Col : {0, 1}) {
    ModelCell C = termmodel::CellAt(NoBce.M, Col, 23);
    EXPECT_TRUE(C.Printed);
    EXPECT_EQ(C.Bg, 1);
    EXPECT_EQ(C.Fg, 14);
  }
  EXPECT_EQ(termmodel::CellAt(NoBce.M, 2, 23).Bg, DefaultColour);
}

TEST(TermModel, ColoursAndGlyphsReadBackAsThePcs) {
  struct Case {
    const char* Bytes;
    char32_t Ch;
    std::uint8_t Code;
    int Fg, Bg;
    bool Bold, Blink;
  };
  // Bold stays a flag of its own: "1;5;33" reads back as colour 6, not 14. RGB values equal to a
  // PC colour map to its number, so 0, 0, 170 is 1; others give OtherColour. A character outside
  // code page 437, such as the euro sign, gets the code '?'.
  const Case Cases[] = {
      {"\x1b[34;41mA", U'A', 'A', 1, 4, false, false},
      {"\x1b[96;43mz", U'z', 'z', 11, 6, false, false},
      {"\x1b[1;5;33m\xE2\x96\x88", U'\u2588', 0xDB, 6, DefaultColour, true, true},
      {"\x1b[38;2;255;255;85;48;2;0;0;170m\xC3\xA9", U'\u00E9', 0x82, 14, 1, false, false},
      {"\x1b[38;2;1;2;3;48;5;200m\xE2\x82\xAC", U'\u20AC', '?', termmodel::OtherColour,
       termmodel::OtherColour, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    Model T;
    termmodel::FeedModel(T.M, C.Bytes);
    ModelCell Got = termmodel::CellAt(T.M, 0, 0);
    EXPECT_EQ(Got.Ch, C.Ch);
    EXPECT_EQ(Got.Code, C.Code);
    EXPECT_EQ(Got.Fg, C.Fg);
    EXPECT_EQ(Got.Bg, C.Bg);
    EXPECT_EQ(Got.Bold, C.Bold);
    EXPECT_EQ(Got.Blink, C.Blink);
    EXPECT_TRUE(Got.Printed);
  }
}

TEST(TermModel, CursorAndUnknownSequences) {
  struct Case {
    const char* Bytes;
    int Col, Row;
    bool Visible;
    termmodel::ModelShape Shape;
    std::vector<std::string> Unrecognised;
  };
  using termmodel::ModelShape;
  // Positions expected are from 0, so "5;9H" is column 8, row 4. Unknown sequences are recorded in
  // the order sent, without the Esc or the closing BEL, and must not move the cursor: after "ab"
  // it stays at column 2.
  const Case Cases[] = {
      {"\x1b[5;9H\x1b[3 q", 8, 4, true, ModelShape::Underline, {}},
      {"\x1b[?25l\x1b[1 q\x1b[80G", 79, 0, false, ModelShape::Block, {}},
      {"\x1b[?8c\x1b[2;3H", 2, 1, true, ModelShape::Block, {"CSI ?8c"}},
      {"ab\x1b[3z\x1b]1337;x\a", 2, 0, true, ModelShape::Block, {"CSI 3z", "OSC 1337;x"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    Model T;
    // Cut in two wherever: a sequence split between reads is still one.
    std::string Bytes = C.Bytes;
    // Three bytes end inside "\x1b[5" in the first case and right after the Esc in the last, so
    // both kinds of cut are covered. Every case needs at least three bytes, or substr(3) throws.
    termmodel::FeedModel(T.M, Bytes.substr(0, 3));
    termmodel::FeedModel(T.M, Bytes.substr(3));
    int Col, Row;
    termmodel::CursorAt(T.M, Col, Row);
    EXPECT_EQ(Col, C.Col);
    EXPECT_EQ(Row, C.Row);
    EXPECT_EQ(T.M.CursorVisible, C.Visible);
    EXPECT_EQ(T.M.Shape, C.Shape);
    EXPECT_EQ(T.M.Unrecognised, C.Unrecognised);
  }
}

TEST(TermModel, OnlyXtermsModeSaveAndRestorePassTheStrictCheck) {
  struct Case {
    const char* Bytes;
    const char* Unknown;
  };
  // Only a private save or restore of the single mode 1036 is let through here; a list of two
  // modes is reported. An accepted save ahead of an unknown sequence must not hide it.
  const Case Cases[] = {
      {"\x1b[?1036s\x1b[?1036h\x1b[?1036r", ""},
      {"\x1b[?1036s\x1b[?8c\x1b[?1036r", "CSI ?8c"},
      {"\x1b[?1036;1049s", "CSI ?1036;1049s"},
      {"\x1b[1036s", ""},  // the cursor saved: libvterm knows it
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    Model T;
    termmodel::FeedModel(T.M, C.Bytes);
    EXPECT_EQ(termmodel::FirstUnknown(T.M), C.Unknown);
  }
}

TEST(TermModel, SetsColourOnlyForAColourOtherThanTheDefault) {
  struct Case {
    const char* Bytes;
    bool Sets;
  };
  // Blink, bold and reverse are no colours, nor are 39 and 49, which select the defaults. A colour
  // counts wherever it stands among the parameters, as the 44 in "0;5;44" does.
  const Case Cases[] = {
      {"text\x1b[0m\x1b[5;25m\x1b[1;22m\x1b[7m\x1b[2J", false},
      {"\x1b[39;49m\x1b[m", false},
      {"\x1b[34m", true},
      {"\x1b[0;5;44m", true},
      {"\x1b[1;94m", true},
      {"\x1b[105m", true},
      {"\x1b[38;2;0;0;170m", true},
      {"\x1b[48;5;17m", true},
      {"\x1b[31m\x1b[0m", true},  // given back, but sent
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    EXPECT_EQ(termmodel::SetsColour(C.Bytes), C.Sets);
  }
}

TEST(TermModel, RowsOfTextLandEachOnItsRow) {
  Model T;
  // Full rows must not wrap into the next; the pen carries on across rows.
  std::string Full(80, 'x');
  // The full row is exactly 80 wide, so one wrap too many would push "three" off row 2.
  termmodel::FeedRows(T.M, "\x1b[44mone\n" + Full + "\nthree\n");
  termmodel::ModelScreen S;
  termmodel::ReadScreen(T.M, S);
  EXPECT_EQ(termmodel::RowText(S, 0), "one");
  EXPECT_EQ(termmodel::RowText(S, 1), Full);
  EXPECT_EQ(termmodel::RowText(S, 2), "three");
  EXPECT_EQ(termmodel::RowText(S, 3), "");
  // The 44 was sent only on row 0; finding background 1 on row 2 shows the pen carried on. "three"
  // fills columns 0 to 4, so column 5 is the first cell not printed.
  EXPECT_EQ(termmodel::ScreenCell(S, 0, 2).Bg, 1);
  EXPECT_FALSE(termmodel::ScreenCell(S, 5, 2).Printed);
}

}  // namespace
