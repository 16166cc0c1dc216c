// The console on the scripted host: output with wrap and scroll, colours,
// line input with every editing key, key reads and Ctrl-Break.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/video.h"
#include "tests/support/scripted.h"

namespace {

using platform::scripted::SpeakerEvent;

// Gives each test a cleared screen with attribute 0x1F and the cursor at column 1, row 1. Console
// positions count from 1.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host must be started first, because OpenConsole takes its colours from the screen cell
    // under the cursor.
    platform::scripted::Start();
    console::ResetConsole();
    console::OpenConsole();
    console::SetBackground(1);
    console::SetForeground(15);
    console::ClearScreen();
  }
  // Trailing blanks are dropped, so a blank row compares equal to an empty string.
  static std::string Row(int R) { return platform::scripted::RowTrimmed(R); }
  static int Col() { return console::WhereCol(); }
  static int RowAt() { return console::WhereRow(); }
};

TEST_F(ConsoleTest, OpenTakesColoursUnderTheCursorWithoutBlink) {
  platform::scripted::Start();
  // Bit 7 of the attribute is blink: 0x9E without it is 0x1E. Cells are addressed from 0 here, so
  // this is the console's column 1, row 1.
  platform::PutCell(0, 0, ' ', 0x9E);
  console::OpenConsole();
  EXPECT_EQ(console::TextAttr, 0x1E);
}

TEST_F(ConsoleTest, ColoursFollowTheirRules) {
  // The background keeps its low three bits, so 9 acts as 1. A foreground of 16 or more sets the
  // blink bit: 28 is 12 plus blink, and on background 1 gives 0x80 + 0x10 + 0x0C = 0x9C. The last
  // case also shows that a later plain foreground takes the blink away again.
  struct Case {
    int Fg, Bg;
    std::uint8_t Attr;
  } Cases[] = {{15, 1, 0x1F}, {14, 9, 0x1E}, {16 + 12, 1, 0x9C}, {31, 7, 0xFF}, {7, 0, 0x07}};
  for (const Case& C : Cases) {
    console::SetForeground(C.Fg);
    console::SetBackground(C.Bg);
    EXPECT_EQ(console::TextAttr, C.Attr) << C.Fg << " on " << C.Bg;
  }
}

TEST_F(ConsoleTest, ClearScreenBlanksInCurrentColoursAndHomesTheCursor) {
  console::MoveCursor(10, 10);
  console::WriteText("x");
  // Only the background changes; foreground 15 stays from SetUp, so the cleared cells are expected
  // as 0x4F.
  console::SetBackground(4);
  console::ClearScreen();
  for (int R = 1; R <= 25; ++R)
    for (int C = 1; C <= 80; ++C) {
      ASSERT_EQ(platform::scripted::CharAt(C, R), ' ');
      ASSERT_EQ(platform::scripted::AttrAt(C, R), 0x4F);
    }
  EXPECT_EQ(Col(), 1);
  EXPECT_EQ(RowAt(), 1);
}

TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOffTheScreen) {
  console::MoveCursor(5, 6);
  // Each pair has one coordinate just outside 1-80 or 1-25 and the other valid, so moving by the
  // valid half alone would be noticed.
  for (auto [C, R] : {std::pair{0, 3}, {81, 3}, {3, 0}, {3, 26}}) console::MoveCursor(C, R);
  EXPECT_EQ(Col(), 5);
  EXPECT_EQ(RowAt(), 6);
  console::MoveCursor(80, 25);
  EXPECT_EQ(Col(), 80);
  EXPECT_EQ(RowAt(), 25);
}

TEST_F(ConsoleTest, WritingColumn80WrapsToTheNextRow) {
  console::MoveCursor(78, 3);
  // The first three letters fill columns 78 to 80. The wrap comes right after column 80 is
  // written, so d lands in column 1 of row 4 and the cursor ends in column 2.
  console::WriteText("abcd");
  EXPECT_EQ(Row(3).substr(77), "abc");
  EXPECT_EQ(Row(4), "d");
  EXPECT_EQ(Col(), 2);
  EXPECT_EQ(RowAt(), 4);
  EXPECT_EQ(platform::scripted::AttrAt(1, 4), 0x1F);
}

TEST_F(ConsoleTest, WritingColumn80OfRow25ScrollsWithABlankRowInCurrentColours) {
  console::MoveCursor(1, 1);
  console::WriteText("top");
  console::MoveCursor(1, 2);
  console::WriteText("second");
  // Changed after the text was written, so the scrolled-in row can be told apart: it must be 0x2F
  // and not a copy of the 0x1F rows above it.
  console::SetBackground(2);
  console::MoveCursor(80, 25);
  console::WriteText("z");
  EXPECT_EQ(Row(1), "second");
  // The scroll happens as soon as the cell is written, so the z has already moved up to row 24.
  EXPECT_EQ(platform::scripted::CharAt(80, 24), 'z');
  EXPECT_EQ(Row(25), "");
  for (int C = 1; C <= 80; ++C) ASSERT_EQ(platform::scripted::AttrAt(C, 25), 0x2F);
  EXPECT_EQ(Col(), 1);
  EXPECT_EQ(RowAt(), 25);
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  console::MoveCursor(1, 5);
  // Backspace in column 1 does nothing. After abc the second one steps back onto the c, which X
  // replaces; the return puts Y over the a, giving YbX. Line feed keeps the column, so Z lands in
  // column 2 of row 6.
  console::WriteText("\babc\bX\rY\nZ");
  EXPECT_EQ(Row(5), "YbX");
  EXPECT_EQ(Row(6), " Z");
  console::MoveCursor(1, 25);
  console::EndLine();
  EXPECT_EQ(RowAt(), 25);
  EXPECT_EQ(Row(5), " Z");  // scrolled up one row
}

TEST_F(ConsoleTest, BellRingsAndOtherCodesShowTheirGlyph) {
  platform::scripted::ClearSpeakerLog();
  console::MoveCursor(1, 1);
  // The bell takes no cell: the two glyphs stand in columns 1 and 2, and the cursor ends in column
  // 3.
  console::WriteText("\a\x01\xB0");
  EXPECT_FALSE(platform::scripted::SpeakerLog().empty());
  EXPECT_EQ(platform::scripted::SpeakerLog().front().What, SpeakerEvent::ToneOn);
  EXPECT_EQ(platform::scripted::SpeakerLog().back().What, SpeakerEvent::ToneOff);
  EXPECT_EQ(platform::scripted::CharAt(1, 1), 0x01);
  EXPECT_EQ(platform::scripted::CharAt(2, 1), 0xB0);
  EXPECT_EQ(Col(), 3);
}

TEST_F(ConsoleTest, ToneAt18HzOrLessIsIgnored) {
  platform::scripted::ClearSpeakerLog();
  // 18 is the highest frequency that is dropped, 19 the lowest that sounds, so only the second
  // call may reach the log.
  console::Tone(18);
  console::Tone(19);
  ASSERT_EQ(platform::scripted::SpeakerLog().size(), 1u);
  EXPECT_EQ(platform::scripted::SpeakerLog()[0], (SpeakerEvent{SpeakerEvent::ToneOn, 19}));
}

TEST_F(ConsoleTest, GetKeyDeliversExtendedKeysAsZeroThenScanCode) {
  platform::scripted::PushKey('a');
  // One extended key takes two GetKey calls, and a caller that sees 0 must read again to use up
  // the scan code.
  platform::scripted::PushExtended(72);
  EXPECT_EQ(console::GetKey(), 'a');
  EXPECT_EQ(console::GetKey(), 0);
  EXPECT_EQ(console::GetKey(), 72);
  EXPECT_EQ(console::LetterToUpper('a'), 'A');
  EXPECT_EQ(console::LetterToUpper('z'), 'Z');
  // Only a to z change: the brace comes right after z in ASCII, and codes above 127 pass through
  // untouched.
  EXPECT_EQ(console::LetterToUpper('{'), '{');
  EXPECT_EQ(console::LetterToUpper(0x82), 0x82);
}

// Keys of a script: plain bytes, with '\x80' + scan code standing for an extended key.
void PushScript(std::string_view Keys) {
  for (std::size_t I = 0; I < Keys.size(); ++I) {
    // The marker takes the next byte with it. A marker at the very end has no scan code to go with
    // and is pushed as a plain key.
    if (Keys[I] == '\x80' && I + 1 < Keys.size()) {
      platform::scripted::PushExtended(static_cast<std::uint8_t>(Keys[++I]));
    } else {
      platform::scripted::PushKey(static_cast<std::uint8_t>(Keys[I]));
    }
  }
}

struct LineCase {
  const char* Name;
  std::string Previous;  // a line entered before, for the recall keys
  // Without the final Enter, which the test adds. In a literal, a hex escape swallows any hex
  // digits behind it, so the next character must not be 0-9 or a-f.
  std::string Keys;
  std::string Stored;
  std::string Shown;  // row 10 after the line, from column 1
};

// Takes the parameter interface separately instead of TestWithParam, so that ConsoleTest's SetUp
// and helpers stay available.
class ReadLineTest : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, EditsAndStoresTheLine) {
  const LineCase& C = GetParam();
  console::BoundedText<30> Field{};
  // The earlier line is entered on row 20 to leave row 10 clean for the comparison. It is read
  // without a field and can still be recalled afterwards.
  if (!C.Previous.empty()) {
    console::MoveCursor(1, 20);
    PushScript(C.Previous + "\r");
    console::ReadLine();
  }
  console::MoveCursor(1, 10);
  PushScript(C.Keys + "\r");
  console::ReadLine(Field.Ref());
  EXPECT_EQ(Field.View(), C.Stored);
  EXPECT_EQ(Row(10), C.Shown);
  EXPECT_EQ(Col(), 1);
  EXPECT_EQ(RowAt(), 11);
}

// Recall works from the current length: after typing PR over "previous", Ctrl-F adds the
// characters from the third on, giving PRevious, and Ctrl-D adds just one. Erasing does not lose
// them, so Esc and two Ctrl-D after abcdef give ab. Capacity limits what is stored, not what is
// echoed: 35 typed letters all show, 30 are kept.
const LineCase LineCases[] = {
    {"Plain", "", "hello", "hello", "hello"},
    {"EnterAlone", "", "", "", ""},
    {"BackspaceErases", "", "abc\b\bX", "aX", "aX"},
    {"CtrlSErases", "", "abc\x13Z", "abZ", "abZ"},
    {"BackspaceOnEmptyLineDoesNothing", "", "\b\bok", "ok", "ok"},
    {"EscErasesAll", "", "abc\x1bxy", "xy", "xy"},
    {"CtrlAErasesAll", "", "abc\x01xy", "xy", "xy"},
    {"EscThenCtrlFRestores", "", "abcdef\x1b\x06", "abcdef", "abcdef"},
    {"CtrlDBringsBackOne", "", "abcdef\x1b\x04\x04", "ab", "ab"},
    {"FreshLineCtrlFRepeatsLastOne", "previous", "\x06", "previous", "previous"},
    {"OverwriteThenRecallRest", "previous", "PR\x06", "PRevious", "PRevious"},
    {"RecallStopsAtLastLine", "abc", "\x06\x06\x04x", "abcx", "abcx"},
    {"ControlCodesIgnored", "", "a\tb\x03\x1a\x02\nc", "abc", "abc"},
    {"ExtendedKeysIgnoredWithScanCode", "", "a\x80Hb\x80-c", "abc", "abc"},
    {"HighCodesStored", "", "\x82\xB0\xFF", "\x82\xB0\xFF", "\x82\xB0\xFF"},
    {"LongerThanCapacityCut", "", std::string(35, 'n'), std::string(30, 'n'), std::string(35, 'n')},
};

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Keys, ReadLineTest, ::testing::ValuesIn(LineCases),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(ConsoleTest, ReadLineHoldsAt126CharactersAndWrapsItsEcho) {
  console::BoundedText<255> Field{};
  console::MoveCursor(1, 3);
  // The field could hold 255, so the limit of 126 is the reader's own. The last four keys are
  // refused without an echo: 80 letters on row 3 and 46 on row 4.
  PushScript(std::string(130, 'q') + "\r");
  console::ReadLine(Field.Ref());
  EXPECT_EQ(Field.Length, 126);
  EXPECT_EQ(Row(3), std::string(80, 'q'));
  EXPECT_EQ(Row(4), std::string(46, 'q'));
  EXPECT_EQ(RowAt(), 5);
}

TEST_F(ConsoleTest, BackspaceAtColumn1DoesNotGoBackARow) {
  console::BoundedText<255> Field{};
  console::MoveCursor(1, 3);
  PushScript(std::string(81, 'w') + "\b\b\r");
  console::ReadLine(Field.Ref());
  // Each backspace still takes a character from the text, 81 - 2 = 79, although row 3 goes on
  // showing 80.
  EXPECT_EQ(Field.Length, 79);
  // The first erase blanks column 1 of row 4; the second blanks it again and
  // leaves row 3 as it was.
  EXPECT_EQ(Row(3), std::string(80, 'w'));
  EXPECT_EQ(Row(4), "");
}

TEST_F(ConsoleTest, ReadLineWithoutFieldNeedsEnter) {
  console::MoveCursor(1, 25);
  console::WriteText("Press Enter To Continue...");
  // None of these keys ends the read. Esc wipes the echoed letters, so the prompt stands alone
  // when Enter scrolls it to row 24.
  PushScript("xyz");
  platform::scripted::PushExtended(59);
  PushScript("\x1b\r");
  console::ReadLine();
  EXPECT_EQ(platform::scripted::KeysLeft(), 0u);
  EXPECT_EQ(Row(24), "Press Enter To Continue...");
}

using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, BreakDuringReadLineWritesCaretCAndExits255) {
  EXPECT_EXIT(
      {
        platform::scripted::SetDumpAtExit(true);
        console::MoveCursor(1, 5);
        console::WriteText("Name: ");
        PushScript("ab");
        platform::scripted::PushBreak();
        PushScript("cd\r");
        console::ReadLine();
      },
      ::testing::ExitedWithCode(255), "Name: ab\\^C\n\n");
}

TEST_F(ConsoleDeathTest, LostTerminalExits255WithoutAReport) {
  // In contrast to a break, no ^C appears: the prompt's row is followed by an empty one.
  EXPECT_EXIT(
      {
        platform::scripted::SetDumpAtExit(true);
        console::MoveCursor(1, 5);
        console::WriteText("Name: ");
        platform::scripted::PushLost();
        console::GetKey();
      },
      ::testing::ExitedWithCode(255), "\nName:\n\n");
}

}  // namespace
