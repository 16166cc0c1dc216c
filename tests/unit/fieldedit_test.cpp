// The field editor on the scripted host: keys in; then the text, the cursor's
// place in text and window, the field's cells, the cursor cell, the ending
// command and the speaker.
#include "toolkit/fieldedit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/boundedtext.h"
#include "console/console.h"
#include "platform/video.h"
#include "tests/support/scripted.h"
#include "toolkit/editkey.h"

namespace {

using namespace toolkit;
using platform::scripted::SpeakerEvent;

constexpr std::uint8_t Shade = 176;  // the description field's fill

// A key that scripts call by name. Code is the character for a plain key and the scan code for an
// extended one.
struct NamedKey {
  std::string_view Name;
  bool Extended;
  std::uint8_t Code;
};

// Fill types the fill character itself, which lets a script put it into the text and check how the
// editor tells it from empty cells.
constexpr NamedKey NamedKeys[] = {
    {"Enter", false, 13},  {"Tab", false, 9},      {"Bs", false, 8},       {"Esc", false, 27},
    {"CtrlA", false, 1},   {"Fill", false, Shade}, {"STab", true, 15},     {"F1", true, 59},
    {"F2", true, 60},      {"F3", true, 61},       {"F4", true, 62},       {"F5", true, 63},
    {"F6", true, 64},      {"F7", true, 65},       {"F8", true, 66},       {"F9", true, 67},
    {"F10", true, 68},     {"Home", true, 71},     {"Up", true, 72},       {"PgUp", true, 73},
    {"Left", true, 75},    {"Right", true, 77},    {"End", true, 79},      {"Down", true, 80},
    {"PgDn", true, 81},    {"Ins", true, 82},      {"Del", true, 83},      {"AltX", true, 45},
    {"CtrlUp", true, 141}, {"AltLeft", true, 155}, {"CtrlF12", true, 138},
};

// Pushes a key script: plain characters as they stand, "<Name>" for a named
// key and "<Name*N>" for N of them.
void PushScript(std::string_view Script) {
  // An opening angle bracket always starts a name, so a script cannot type that character.
  for (std::size_t I = 0; I < Script.size(); ++I) {
    if (Script[I] != '<') {
      platform::scripted::PushKey(static_cast<std::uint8_t>(Script[I]));
      continue;
    }
    std::size_t Close = Script.find('>', I);
    // ASSERT leaves only this function: after a bad script the failure is recorded, but the
    // calling test goes on with the keys pushed so far.
    ASSERT_NE(Close, std::string_view::npos) << Script;
    std::string_view Token = Script.substr(I + 1, Close - I - 1);
    int Times = 1;
    // "Right*9" splits into the name Right and the count 9. Without a star the key is pushed once.
    if (std::size_t Star = Token.find('*'); Star != std::string_view::npos) {
      Times = std::atoi(std::string(Token.substr(Star + 1)).c_str());
      Token = Token.substr(0, Star);
    }
    const NamedKey* Found = nullptr;
    for (const NamedKey& K : NamedKeys) {
      if (K.Name == Token) Found = &K;
    }
    ASSERT_NE(Found, nullptr) << "unknown key " << Token;
    for (int T = 0; T < Times; ++T) {
      if (Found->Extended) {
        platform::scripted::PushExtended(Found->Code);
      } else {
        platform::scripted::PushKey(Found->Code);
      }
    }
    // Continues at the closing bracket; the loop's own step then passes it.
    I = Close;
  }
}

// The defaults are a field in columns 2 to 73 of row 17, as wide as its longest text, so its
// window does not move. Mode N admits numbers only, and T, like a small n, takes text.
struct Field {
  std::int16_t Width = 72, MaxLen = 72, Col = 2, Row = 17;
  std::uint8_t Mode = 'T';
  std::uint16_t Fill = Shade;
};

// One scripted edit and the state it must leave. Pos is the cursor's place in the text and First
// the text position shown in the window's first cell, both counted from 1; CurCol and CurRow are
// the place on the screen.
struct FieldCase {
  const char* Name;
  Field F;
  std::string Keys;
  std::string Text;  // the result
  int Pos, First;
  std::string Cells;  // the field's cells from the first, "_" for the fill; the rest shows fill
  int CurCol, CurRow;
  EditCmd Cmd;
  int Beeps = 0;
  bool Insert = true;
};

// 72 different-looking characters, as typed into the description field.
const std::string Full = [] {
  std::string S;
  // Runs through A-Z and 0-9 twice: 25 gives Z, 26 gives 0 and 36 gives A again. A shift by fewer
  // than 36 places therefore changes every character it moves.
  for (int I = 0; I < 72; ++I)
    S += static_cast<char>(I % 36 < 26 ? 'A' + I % 36 : '0' + I % 36 - 26);
  return S;
}();

// Because the underscore stands for the fill, a case cannot expect a real underscore in its cells.
std::string Fills(std::string S, char F) {
  for (char& C : S) {
    if (C == '_') C = F;
  }
  return S;
}

// One beep is 800 Hz for 50, 500 Hz for 50, then off. Several beeps follow each other without a
// pause, and none at all gives an empty log.
std::vector<SpeakerEvent> BeepLog(int N) {
  std::vector<SpeakerEvent> Log;
  for (int I = 0; I < N; ++I) {
    Log.insert(Log.end(), {{SpeakerEvent::ToneOn, 800},
                           {SpeakerEvent::Wait, 50},
                           {SpeakerEvent::ToneOn, 500},
                           {SpeakerEvent::Wait, 50},
                           {SpeakerEvent::ToneOff, 0}});
  }
  return Log;
}

// A window half as wide as the text. Typing lets Pos run one past the window while the cursor
// stays in the last cell: after ten letters Pos is 11, First 1 and the column 10. The eleventh
// letter makes them 12 and 2. From there the first Left changes Pos alone, and the second is the
// first to move the cursor.
const Field Scroll{.Width = 10, .MaxLen = 20, .Col = 1, .Row = 5};
// Here a point is refused if the text already has one, unless the cursor stands on that point,
// which it then steps over. A minus is taken only in first place, and once.
const Field Numeric{.Width = 10, .MaxLen = 10, .Col = 1, .Row = 8, .Mode = 'N'};
const std::string Sh(1, static_cast<char>(Shade));

// Pos normally stands one past the last character, but stops at MaxLen: after 72 letters it is 72,
// at column 73, and each further letter replaces the last one. End stops at the first fill
// character, so a typed fill inside the text holds it up: with "ab", a fill and c it goes to 3.
// Fills at the end of the text are cut off on leaving, those inside stay. Left at the first
// position and Right at the end of the text leave the field with that command.
std::vector<FieldCase> Cases() {
  // The full text without its last character, which is what Del at position 72 leaves and what a
  // replaced last character follows.
  const std::string F71 = Full.substr(0, 71);
  // clang-format off
  return {
      {"EnterFirst", {}, "<Enter>", "", 1, 1, "", 2, 17, CmdEnter},
      {"TabEnds", {}, "ab<Tab>", "ab", 3, 1, "ab", 4, 17, CmdTab},
      {"ThreeLetters", {}, "abc<Enter>", "abc", 4, 1, "abc", 5, 17, CmdEnter},
      {"TrailingSpacesKept", {}, "abc  <Enter>", "abc  ", 6, 1, "abc  ", 7, 17, CmdEnter},
      {"FullField", {}, Full + "<Enter>", Full, 72, 1, Full, 73, 17, CmdEnter},
      {"FullFieldReplacesLast", {}, Full + "XY<Enter>", F71 + "Y", 72, 1, F71 + "Y", 73, 17,
       CmdEnter},
      {"InsertAt10OfFullText", {}, Full + "<Home><Right*9>z<Enter>",
       Full.substr(0, 9) + "z" + Full.substr(9, 62), 11, 1,
       Full.substr(0, 9) + "z" + Full.substr(9, 62), 12, 17, CmdEnter},
      {"OverwriteAt10OfFullText", {}, Full + "<Home><Right*9><Ins>z<Enter>",
       Full.substr(0, 9) + "z" + Full.substr(10), 11, 1, Full.substr(0, 9) + "z" + Full.substr(10),
       12, 17, CmdEnter, 0, false},
      {"InsertDropsTheLastCharacter", {.Width = 5, .MaxLen = 5, .Col = 10, .Row = 2},
       "abcde<Home>X<Enter>", "Xabcd", 2, 1, "Xabcd", 11, 2, CmdEnter},
      {"RightOnFillEnds", {}, "ab<Right>", "ab", 3, 1, "ab", 4, 17, CmdRight},
      {"RightThroughTextEnds", {}, "ab<Home><Right*3>", "ab", 3, 1, "ab", 4, 17, CmdRight},
      {"RightAtMaxLenEnds", {}, Full + "<Right>", Full, 72, 1, Full, 73, 17, CmdRight},
      {"LeftAtFirstEnds", {}, "<Left>", "", 1, 1, "", 2, 17, CmdLeft},
      {"LeftBackToFirstEnds", {}, "ab<Left*3>", "ab", 1, 1, "ab", 2, 17, CmdLeft},
      {"BackspaceAtFirstIsQuiet", {}, "ab<Home><Bs><Enter>", "ab", 1, 1, "ab", 2, 17, CmdEnter},
      {"BackspaceOnEmpty", {}, "<Bs><Enter>", "", 1, 1, "", 2, 17, CmdEnter},
      {"BackspaceDeletesLeft", {}, "abc<Left><Bs><Enter>", "ac", 2, 1, "ac", 3, 17, CmdEnter},
      {"DelDeletesAtCursor", {}, "abc<Home><Del><Enter>", "bc", 1, 1, "bc", 2, 17, CmdEnter},
      {"DelOnFill", {}, "ab<Del><Enter>", "ab", 3, 1, "ab", 4, 17, CmdEnter},
      {"DelAtMaxLen", {}, Full + "<Del><Enter>", F71, 72, 1, F71, 73, 17, CmdEnter},
      {"HomeThenInsert", {}, "abc<Home>X<Enter>", "Xabc", 2, 1, "Xabc", 3, 17, CmdEnter},
      {"EndStopsOnFill", {}, "abc<Home><End>d<Enter>", "abcd", 5, 1, "abcd", 6, 17, CmdEnter},
      {"EndStopsAtMaxLen", {}, Full + "<Home><End><Enter>", Full, 72, 1, Full, 73, 17, CmdEnter},
      {"InsToOverwrite", {}, "abc<Home><Ins>XY<Enter>", "XYc", 3, 1, "XYc", 4, 17, CmdEnter, 0,
       false},
      {"InsTwiceInserts", {}, "abc<Home><Ins*2>XY<Enter>", "XYabc", 3, 1, "XYabc", 4, 17, CmdEnter},
      {"TypedFillStopsEnd", {}, "ab<Fill>c<Home><End>X<Enter>", "abX" + Sh + "c", 4, 1, "abX_c", 5,
       17, CmdEnter},
      {"RightOnTypedFillEnds", {}, "ab<Fill>c<Home><Right*3>", "ab" + Sh + "c", 3, 1, "ab_c", 4, 17,
       CmdRight},
      {"TrailingTypedFillTrimmed", {}, "ab<Fill><Fill><Enter>", "ab", 5, 1, "ab", 6, 17, CmdEnter},
      {"InnerTypedFillKept", {}, "a<Fill>b<Enter>", "a" + Sh + "b", 4, 1, "a_b", 5, 17, CmdEnter},
      {"OtherFill", {.Fill = '.'}, "a.b..<Enter>", "a.b", 6, 1, "a.b", 7, 17, CmdEnter},
      {"SpaceAsFill", {.Fill = ' '}, "ab  <Left*2><End>x<Enter>", "abx", 4, 1, "abx", 5, 17,
       CmdEnter},

      // A window of 10 cells on a text of up to 20.
      {"TenCharacters", Scroll, "abcdefghij<Enter>", "abcdefghij", 11, 1, "abcdefghij", 10, 5,
       CmdEnter},
      {"EleventhMovesWindow", Scroll, "abcdefghijk<Enter>", "abcdefghijk", 12, 2, "bcdefghijk", 10,
       5, CmdEnter},
      {"TwelfthMovesAgain", Scroll, "abcdefghijkl<Enter>", "abcdefghijkl", 13, 3, "cdefghijkl", 10,
       5, CmdEnter},
      {"HomeShowsTheStart", Scroll, "abcdefghijkl<Home><Enter>", "abcdefghijkl", 1, 1, "abcdefghij",
       1, 5, CmdEnter},
      {"TwentyCharacters", Scroll, "abcdefghijklmnopqrst<Enter>", "abcdefghijklmnopqrst", 20, 11,
       "klmnopqrst", 10, 5, CmdEnter},
      {"PastMaxLenReplacesLast", Scroll, "abcdefghijklmnopqrstUV<Enter>", "abcdefghijklmnopqrsV",
       20, 11, "klmnopqrsV", 10, 5, CmdEnter},
      {"FirstLeftStaysInLastCell", Scroll, "abcdefghijkl<Left><Enter>", "abcdefghijkl", 12, 3,
       "cdefghijkl", 10, 5, CmdEnter},
      {"SecondLeftMovesInWindow", Scroll, "abcdefghijkl<Left*2><Enter>", "abcdefghijkl", 11, 3,
       "cdefghijkl", 9, 5, CmdEnter},
      {"LeftScrollsBack", Scroll, "abcdefghijkl<Left*11><Enter>", "abcdefghijkl", 2, 2,
       "bcdefghijk", 1, 5, CmdEnter},
      {"RightScrolls", Scroll, "abcdefghijkl<Home><Right*10><Enter>", "abcdefghijkl", 11, 2,
       "bcdefghijk", 10, 5, CmdEnter},
      {"EndScrolls", Scroll, "abcdefghijkl<Home><End><Enter>", "abcdefghijkl", 13, 4, "defghijkl_",
       10, 5, CmdEnter},
      {"BackspaceMovesWindowBack", Scroll, "abcdefghijkl<Bs><Enter>", "abcdefghijk", 12, 2,
       "bcdefghijk", 10, 5, CmdEnter},
      {"BackspaceJustPastWindow", Scroll, "abcdefghij<Bs><Enter>", "abcdefghi", 10, 1, "abcdefghi_",
       10, 5, CmdEnter},
      {"DelJustPastWindow", Scroll, "abcdefghijk<Home><Ins>0123456789<Del><Enter>", "0123456789",
       11, 1, "0123456789", 10, 5, CmdEnter, 0, false},
      // Right and End from just past the window move the window only as far as they must.
      {"RightJustPastWindow", Scroll, "abcdefghijk<Home><Ins>0123456789<Right><Enter>",
       "0123456789k", 12, 2, "123456789k", 10, 5, CmdEnter, 0, false},
      {"EndJustPastWindow", Scroll, "abcdefghijklm<Home><Ins>0123456789<End><Enter>",
       "0123456789klm", 14, 4, "3456789klm", 10, 5, CmdEnter, 0, false},
      {"TypingJustPastWindowInserts", Scroll, "abcdefghijk<Home><Ins>0123456789<Ins>X<Enter>",
       "0123456789Xk", 12, 2, "123456789X", 10, 5, CmdEnter},
      {"BeepsJustPastWindow", Scroll, "abcdefghij<Esc><Enter>", "abcdefghij", 11, 1, "abcdefghij",
       10, 5, CmdEnter, 1},
      {"WidthOne", {.Width = 1, .MaxLen = 3, .Col = 40, .Row = 1}, "xyz<Enter>", "xyz", 3, 3, "z",
       40, 1, CmdEnter},

      // A field that passes column 80 goes on at the next row, cursor included.
      {"FieldWraps", {.Width = 10, .MaxLen = 10, .Col = 75, .Row = 3}, "abcdefg<Enter>", "abcdefg",
       8, 1, "abcdefg", 2, 4, CmdEnter},

      // Numbers only.
      {"NumberTyped", Numeric, "12.5<Enter>", "12.5", 5, 1, "12.5", 5, 8, CmdEnter},
      {"SecondPointBeeps", Numeric, "12.5.<Enter>", "12.5", 5, 1, "12.5", 5, 8, CmdEnter, 1},
      {"PointBeforeOtherPointBeeps", Numeric, "1.5<Home>.<Enter>", "1.5", 1, 1, "1.5", 1, 8,
       CmdEnter, 1},
      {"LeadingMinus", Numeric, "-12<Enter>", "-12", 4, 1, "-12", 4, 8, CmdEnter},
      {"MinusLaterBeeps", Numeric, "1-<Enter>", "1", 2, 1, "1", 2, 8, CmdEnter, 1},
      {"SecondMinusBeeps", Numeric, "-<Home>-<Enter>", "-", 1, 1, "-", 1, 8, CmdEnter, 1},
      {"MinusBeforeDigits", Numeric, "5<Home>-<Enter>", "-5", 2, 1, "-5", 2, 8, CmdEnter},
      {"LetterBeeps", Numeric, "1a!<Enter>", "1", 2, 1, "1", 2, 8, CmdEnter, 2},
      {"SpaceTaken", Numeric, "1 2<Enter>", "1 2", 4, 1, "1 2", 4, 8, CmdEnter},
      {"PointOnPointMoves", Numeric, "1.5<Home><Right>.<Enter>", "1.5", 3, 1, "1.5", 3, 8,
       CmdEnter},
      {"PointOnPointOverwrite", Numeric, "1.5<Home><Right><Ins>.<Enter>", "1.5", 3, 1, "1.5", 3, 8,
       CmdEnter, 0, false},
      {"PointOnPointAtMaxLen", {.Width = 3, .MaxLen = 3, .Col = 1, .Row = 8, .Mode = 'N'},
       "12..<Enter>", "12.", 3, 1, "12.", 3, 8, CmdEnter},
      {"PointOnPointJustPastWindow", {.Width = 1, .MaxLen = 5, .Col = 1, .Row = 8, .Mode = 'N'},
       "5.<Home><Ins>5.<Enter>", "5.", 3, 2, ".", 1, 8, CmdEnter, 0, false},
      {"NumericKeysStillWork", Numeric, "12<Left><Bs><Del>7<Tab>", "7", 2, 1, "7", 2, 8, CmdTab},
      {"LowerCaseNIsText", {.Width = 10, .MaxLen = 10, .Col = 1, .Row = 8, .Mode = 'n'},
       "a-b.c-.<Enter>", "a-b.c-.", 8, 1, "a-b.c-.", 8, 8, CmdEnter},
  };
  // clang-format on
}

// The console is reset but not opened or cleared, so the cells outside the field still have their
// power-on attribute for the neighbour checks.
class FieldEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::scripted::Start();
    console::ResetConsole();
  }
};

// The field's cells from the first, following the screen's rows.
std::string FieldCells(const Field& F) {
  std::string S;
  // Each cell takes two bytes, the character and then its attribute. Column 75 of row 3 is byte 2
  // * (160 + 74) = 468, and counting on from there runs into row 4 by itself.
  int At = 2 * ((F.Row - 1) * 80 + (F.Col - 1));
  // Stops at the end of video memory, so a field reaching past row 25 gives fewer cells than its
  // width.
  for (int I = 0; I < F.Width && At < platform::VideoBytes; ++I, At += 2) {
    S += static_cast<char>(platform::VideoMemory[At]);
  }
  return S;
}

std::string FieldAttrs(const Field& F) {
  std::string S;
  // The added 1 selects the attribute byte of each cell.
  int At = 2 * ((F.Row - 1) * 80 + (F.Col - 1)) + 1;
  for (int I = 0; I < F.Width && At < platform::VideoBytes; ++I, At += 2) {
    S += static_cast<char>(platform::VideoMemory[At]);
  }
  return S;
}

// Starts the host itself, because the tests that call it do so many times and the key queue,
// speaker log and screen must be fresh for each case.
void RunCase(const FieldCase& C) {
  platform::scripted::Start();
  console::ResetConsole();
  console::SetForeground(14);
  console::SetBackground(0);
  // Yellow on black differs from the field's own 0x1F, so colours the editor failed to put back
  // would show at the end.
  const std::uint8_t ConsoleAttr = console::TextAttr;
  // The whole script is queued before the call, as EditField returns only when a key ends the
  // edit.
  PushScript(C.Keys);

  console::BoundedText<255> Text;
  // Editing begins with an empty text, so none of this may turn up in the result.
  console::SetText(Text.Ref(), "left over from before");
  EditField(Text.Ref(), C.F.Width, C.F.MaxLen, C.F.Col, C.F.Row, C.F.Mode, C.F.Fill);

  // The fill is passed as 16 bits, but its low byte is the character shown in the cells.
  const char FillCh = static_cast<char>(C.F.Fill);
  EXPECT_EQ(std::string(Text.View()), C.Text);
  // FieldState is global and keeps its last values after EditField returns, which is what makes
  // the inner position and window visible here.
  EXPECT_EQ(FieldState.Pos, C.Pos);
  EXPECT_EQ(FieldState.First, C.First);
  EXPECT_EQ(FieldState.InsertMode, C.Insert);
  EXPECT_EQ(EditCommand, C.Cmd);
  std::string Cells = Fills(C.Cells, FillCh);
  // Pads the listed cells with the fill to the field's width: "ab_c" in the default field is
  // followed by 68 more fill characters.
  Cells.resize(static_cast<std::size_t>(C.F.Width), FillCh);
  EXPECT_EQ(FieldCells(C.F), Cells);
  // The entire field is drawn in 0x1F, the fill as well as the text.
  EXPECT_EQ(FieldAttrs(C.F), std::string(static_cast<std::size_t>(C.F.Width), '\x1F'));
  EXPECT_EQ(console::WhereCol(), C.CurCol);
  EXPECT_EQ(console::WhereRow(), C.CurRow);
  // The underline must be back afterwards even if the edit ended in overwrite mode, where the
  // block is shown.
  EXPECT_EQ(platform::CursorStartLine, 13);
  EXPECT_EQ(platform::CursorEndLine, 14);
  // The complete log is compared, so one tone too many fails as surely as a missing one.
  EXPECT_EQ(platform::scripted::SpeakerLog(), BeepLog(C.Beeps));
  // The last key of the script must be the one that ended the edit, with none left behind it.
  EXPECT_EQ(platform::scripted::KeysLeft(), 0u);
  EXPECT_EQ(console::TextAttr, ConsoleAttr);
  // Nothing beside the field.
  int Before = 2 * ((C.F.Row - 1) * 80 + (C.F.Col - 1)) - 2;
  // Before is the cell left of the field and After the one right of it. For the default field they
  // are bytes 2560 and 2706, with the field in 2562 to 2705.
  int After = Before + 2 * (C.F.Width + 1);
  // Guards a field that starts at the screen's first cell and has no left neighbour in memory.
  if (Before >= 0) {
    EXPECT_EQ(platform::VideoMemory[Before], ' ');
    EXPECT_EQ(platform::VideoMemory[Before + 1], platform::PowerOnAttribute);
  }
  // Likewise there is nothing to compare once the field reaches the end of the screen.
  if (After < platform::VideoBytes) {
    EXPECT_EQ(platform::VideoMemory[After], ' ');
    EXPECT_EQ(platform::VideoMemory[After + 1], platform::PowerOnAttribute);
  }
}

TEST_F(FieldEditTest, ScriptedEdits) {
  for (const FieldCase& C : Cases()) {
    // The name goes into each failure message, which otherwise would point only to the shared
    // lines of RunCase.
    SCOPED_TRACE(C.Name);
    RunCase(C);
  }
}

TEST_F(FieldEditTest, EveryCommandWithoutAMeaningBeepsOnce) {
  // Covers listed commands without a use in the field, such as Esc and the function keys, and
  // codes that give CmdNone, such as Ctrl+A and Alt+X.
  const char* Keys[] = {"<Esc>",    "<F1>",      "<F2>",     "<F3>",   "<F4>",   "<F5>",
                        "<F6>",     "<F7>",      "<F8>",     "<F9>",   "<F10>",  "<Up>",
                        "<Down>",   "<PgUp>",    "<PgDn>",   "<STab>", "<AltX>", "<CtrlA>",
                        "<CtrlUp>", "<AltLeft>", "<CtrlF12>"};
  for (const char* Key : Keys) {
    SCOPED_TRACE(Key);
    // Left puts the cursor on the c, position 3 and column 4. The key must leave text, position
    // and cursor as they are and sound one beep before Enter ends the edit.
    RunCase({"",
             {},
             std::string("abc<Left>") + Key + "<Enter>",
             "abc",
             3,
             1,
             "abc",
             4,
             17,
             CmdEnter,
             1});
    // In overwrite mode as well, and on an empty field.
    RunCase(
        {"", {}, std::string("<Ins>") + Key + "<Enter>", "", 1, 1, "", 2, 17, CmdEnter, 1, false});
  }
}

// Underline while waiting in insert mode, block in overwrite mode; the cursor
// does not move for Ins.
TEST_F(FieldEditTest, CursorAtEachWait) {
  PushScript("a<Ins>b<Ins>c<Home><Enter>");
  console::BoundedText<72> Text;
  EditField(Text.Ref(), 72, 72, 2, 17, 'T', Shade);
  struct Wait {
    int Col;
    std::uint8_t Start, End;
  };
  const Wait Want[] = {{2, 13, 14}, {3, 13, 14}, {3, 0, 14}, {4, 0, 14},
                       {4, 13, 14}, {5, 13, 14}, {2, 13, 14}};
  const auto& Waits = platform::scripted::KeyWaits();
  ASSERT_EQ(Waits.size(), std::size(Want));
  for (std::size_t I = 0; I < Waits.size(); ++I) {
    SCOPED_TRACE(testing::Message() << "wait " << I);
    // The recorded cursor counts from 0, the expected columns from 1.
    EXPECT_EQ(Waits[I].X + 1, Want[I].Col);
    EXPECT_EQ(Waits[I].Y + 1, 17);
    EXPECT_EQ(Waits[I].StartLine, Want[I].Start);
    EXPECT_EQ(Waits[I].EndLine, Want[I].End);
  }
  EXPECT_EQ(std::string(Text.View()), "abc");
}

// The window of 10 on 20 at each wait: the cursor stays in the tenth cell
// while the window moves on.
TEST_F(FieldEditTest, ScrollingCursorStaysInLastCell) {
  PushScript("abcdefghijklmnop<Home><Enter>");
  console::BoundedText<20> Text;
  EditField(Text.Ref(), 10, 20, 1, 5, 'T', Shade);
  const auto& Waits = platform::scripted::KeyWaits();
  ASSERT_EQ(Waits.size(), 18u);
  for (std::size_t I = 0; I < 17; ++I) {
    SCOPED_TRACE(testing::Message() << "wait " << I);
    EXPECT_EQ(Waits[I].X + 1, I < 10 ? int(I) + 1 : 10);
    EXPECT_EQ(Waits[I].Y + 1, 5);
  }
  // The last wait follows Home, which brings the cursor to column 1 and the window back to the
  // start of the text.
  EXPECT_EQ(Waits[17].X + 1, 1);
  // The blank in column 11 shows that the longer text did not spill out of its window.
  EXPECT_EQ(platform::scripted::RowText(5).substr(0, 11), "abcdefghij ");
}

// Beyond the caller's limits nothing is written outside the text or the screen.
TEST_F(FieldEditTest, LimitsAreClamped) {
  // Capacity is the room in the text itself. MaxLenUsed and WidthUsed are the limits the editor
  // must have settled on, as FieldState shows them.
  struct Case {
    const char* Name;
    int Capacity;
    std::int16_t Width, MaxLen, Col, Row;
    const char* Keys;
    const char* Text;
    int Pos, First, MaxLenUsed, WidthUsed;
  };
  // The length is held between 1 and the smaller of the capacity and 255, the width to at least 1.
  // With room for five, abcdefgh fills abcde, and f, g and h each replace the last character,
  // leaving abcdh. With a length of 1 each letter replaces the one before, so c remains. Positions
  // off the screen do not stop the text from being edited.
  const Case Cases[] = {
      {"MaxLenOverCapacity", 5, 72, 72, 2, 17, "abcdefgh<Enter>", "abcdh", 5, 1, 5, 72},
      {"MaxLenZero", 8, 10, 0, 2, 17, "abc<Enter>", "c", 1, 1, 1, 10},
      {"MaxLenNegative", 8, 10, -7, 2, 17, "abc<Enter>", "c", 1, 1, 1, 10},
      {"MaxLenOver255", 255, 10, 300, 2, 17, "ab<Enter>", "ab", 3, 1, 255, 10},
      {"WidthZero", 8, 0, 4, 2, 17, "abc<Enter>", "abc", 4, 3, 4, 1},
      {"WidthNegative", 8, -3, 4, 2, 17, "ab<Home><Enter>", "ab", 1, 1, 4, 1},
      {"FieldPastRow25", 20, 20, 20, 75, 25, "abcdefgh<Left*2><Enter>", "abcdefgh", 7, 1, 20, 20},
      {"RowZero", 8, 8, 8, 1, 0, "abc<Enter>", "abc", 4, 1, 8, 8},
      {"FarOffScreen", 8, 8, 8, 300, 300, "abc<Enter>", "abc", 4, 1, 8, 8},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    platform::scripted::Start();
    console::ResetConsole();
    PushScript(C.Keys);
    // Larger than the greatest capacity in the table, so every case has marked bytes behind its
    // text to watch.
    std::uint8_t Store[300];
    std::memset(Store, 0xEE, sizeof Store);
    // A wrong starting length, which the editor must overwrite without relying on it.
    std::uint8_t Len = 99;
    console::TextRef Ref{Store, &Len, C.Capacity};
    EditField(Ref, C.Width, C.MaxLen, C.Col, C.Row, 'T', Shade);
    EXPECT_EQ(std::string(console::ViewOf(Ref)), C.Text);
    EXPECT_EQ(FieldState.Pos, C.Pos);
    EXPECT_EQ(FieldState.First, C.First);
    EXPECT_EQ(FieldState.MaxLen, C.MaxLenUsed);
    EXPECT_EQ(FieldState.Width, C.WidthUsed);
    // Bytes from the capacity on must still hold the marker; one that changed means a write past
    // the text's end.
    for (int I = C.Capacity; I < int(sizeof Store); ++I) ASSERT_EQ(Store[I], 0xEE) << "byte " << I;
    EXPECT_EQ(platform::scripted::KeysLeft(), 0u);
  }
}

// A text without room for one character is left empty and no key is read.
TEST_F(FieldEditTest, NoRoomAtAll) {
  std::uint8_t Store[4];
  std::memset(Store, 0xEE, sizeof Store);
  // The old length is not 0, so the editor must clear it even though it returns without editing.
  std::uint8_t Len = 3;
  EditField({Store, &Len, 0}, 10, 10, 2, 17, 'T', Shade);
  EXPECT_EQ(Len, 0);
  for (std::uint8_t B : Store) EXPECT_EQ(B, 0xEE);
  // No keys were queued for this test; an empty list of waits proves that the editor did not ask
  // for one.
  EXPECT_TRUE(platform::scripted::KeyWaits().empty());
  EXPECT_EQ(platform::scripted::RowText(17), std::string(80, ' '));
}

TEST_F(FieldEditTest, FieldPastRow25KeepsWhatFits) {
  PushScript("abcdefgh<Enter>");
  console::BoundedText<20> Text;
  EditField(Text.Ref(), 20, 20, 75, 25, 'T', '.');
  // Columns 75 to 80 leave room for six characters on the last row. The screen must not scroll for
  // the other two.
  EXPECT_EQ(platform::scripted::RowText(25).substr(74), "abcdef");
  // The cursor's cell past the screen is refused; it stays where it last was.
  EXPECT_EQ(console::WhereCol(), 80);
  EXPECT_EQ(console::WhereRow(), 25);
}

}  // namespace
