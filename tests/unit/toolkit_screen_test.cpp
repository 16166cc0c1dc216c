// Screen primitives on the scripted host: direct writes, beeps, cursor shapes
// and the wrapping cursor placement.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/video.h"
#include "tests/support/scripted.h"
#include "toolkit/screen.h"

namespace {

using platform::scripted::SpeakerEvent;

// The fixture resets host and console once per test, not once per table row, so a test that loops
// over cases has to put back the state its cases share before each call.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::scripted::Start();
    console::ResetConsole();
  }
};

struct WrittenCell {
  int Col, Row;
  char Ch;
};

// Col and Row are bytes, so zero is the lowest position a case can pass. Attr applies only to the
// cells listed, so it plays no part when Cells is empty.
struct WriteCase {
  const char* Name;
  std::uint8_t Col, Row;
  std::string Text;
  std::uint8_t Fg, Bg;
  std::uint8_t Attr;               // the attribute of every cell written
  std::vector<WrittenCell> Cells;  // exactly the cells that change
};

// The alphabet starts again after 26 letters, so neighbouring cells always differ and a text
// shifted by one column fails the comparison.
std::string Letters(int N) {
  std::string S;
  for (int I = 0; I < N; ++I) S += static_cast<char>('a' + I % 26);
  return S;
}

// Lists cells on one row without wrapping, so the text has to end by column 80: 72 letters from
// column 2 end at column 73.
std::vector<WrittenCell> Run(int Col, int Row, const std::string& Text) {
  std::vector<WrittenCell> Cells;
  for (std::size_t I = 0; I < Text.size(); ++I) Cells.push_back({Col + int(I), Row, Text[I]});
  return Cells;
}

// The attribute expected is Fg + 16 * Bg in one byte: 20 on 1 gives 36, or 0x24, and 255 on 15
// gives 495 - 256 = 239, or 0xEF. Positions run on linearly even from outside the screen: from
// column 0 of row 0, 81 letters use up the cells before the first one, so R lands at column 1, row
// 1.
std::vector<WriteCase> WriteCases() {
  return {
      {"WrapsAtColumn80",
       79,
       1,
       "ABCD",
       15,
       1,
       0x1F,
       {{79, 1, 'A'}, {80, 1, 'B'}, {1, 2, 'C'}, {2, 2, 'D'}}},
      {"DescriptionField", 2, 17, Letters(72), 15, 1, 0x1F, Run(2, 17, Letters(72))},
      {"ForegroundCarriesIntoBackground", 10, 3, "x", 20, 1, 0x24, {{10, 3, 'x'}}},
      {"AttributeModulo256", 1, 25, "y", 255, 15, 0xEF, {{1, 25, 'y'}}},
      {"EmptyTextWritesNothing", 40, 12, "", 15, 1, 0x1F, {}},
      {"PastRow25Dropped", 79, 25, "WXYZ", 15, 1, 0x1F, {{79, 25, 'W'}, {80, 25, 'X'}}},
      {"FarBelowScreenDropped", 1, 200, "lost", 15, 1, 0x1F, {}},
      {"ColumnZeroDropsFirst", 0, 1, "AB", 15, 1, 0x1F, {{1, 1, 'B'}}},
      {"RowZeroDropsItsRow", 1, 0, Letters(80) + "Q", 15, 1, 0x1F, {{1, 1, 'Q'}}},
      {"BothZero", 0, 0, Letters(81) + "R", 15, 1, 0x1F, {{1, 1, 'R'}}},
  };
}

TEST_F(ScreenTest, WriteAtChangesExactlyTheCellsOfTheText) {
  for (const WriteCase& C : WriteCases()) {
    SCOPED_TRACE(C.Name);
    platform::scripted::Start();
    std::array<std::uint8_t, platform::VideoBytes> Want;
    // The copy is taken after the restart and before the write, so the expectation is whatever the
    // screen held plus the listed cells.
    std::memcpy(Want.data(), platform::VideoMemory, Want.size());
    for (const WrittenCell& W : C.Cells) {
      // Each cell is two bytes, character then attribute, in rows of 160 bytes: column 1 of row 2
      // is at byte 160.
      int At = 2 * ((W.Row - 1) * 80 + (W.Col - 1));
      Want[At] = static_cast<std::uint8_t>(W.Ch);
      Want[At + 1] = C.Attr;
    }
    toolkit::WriteAt(C.Col, C.Row, C.Text, C.Fg, C.Bg);
    // Going through all of video memory also catches a write to a cell that no case names.
    for (int I = 0; I < platform::VideoBytes; ++I) {
      ASSERT_EQ(platform::VideoMemory[I], Want[I])
          << "byte " << I << " (col " << (I / 2) % 80 + 1 << ", row " << I / 160 + 1 << ")";
    }
  }
}

TEST_F(ScreenTest, WriteAtLeavesCursorAndConsoleColours) {
  // These colours differ from the 15 on 1 passed to WriteAt, so a call that changed the console's
  // own attribute would show.
  console::SetForeground(14);
  console::SetBackground(4);
  console::MoveCursor(30, 9);
  const std::uint8_t Attr = console::TextAttr;
  toolkit::WriteAt(2, 17, Letters(72), 15, 1);
  EXPECT_EQ(console::TextAttr, Attr);
  EXPECT_EQ(console::WhereCol(), 30);
  EXPECT_EQ(console::WhereRow(), 9);
  EXPECT_EQ(platform::scripted::CharAt(73, 17), Letters(72).back());
  EXPECT_EQ(platform::scripted::AttrAt(73, 17), 0x1F);
  EXPECT_EQ(platform::scripted::CharAt(74, 17), ' ');
}

TEST_F(ScreenTest, GotoWrappedContinuesOnTheNextRows) {
  struct Case {
    std::int16_t Col, Row;
    int WantCol, WantRow;  // where the cursor ends; it starts at 10, 3
  };
  // Columns wrap before the result is cut to a byte: 32767 is 409 rows and 47 columns, far below
  // the screen, so the cursor stays. Row 261 becomes 5 and column -255 becomes 1, while -256
  // becomes 0 and is refused.
  const Case Cases[] = {
      {1, 1, 1, 1},   {80, 5, 80, 5},  {81, 5, 1, 6},    {161, 5, 1, 7},    {160, 5, 80, 6},
      {0, 5, 10, 3},  {-5, 5, 10, 3},  {81, 25, 10, 3},  {5, 0, 10, 3},     {40, 26, 10, 3},
      {1, 261, 1, 5}, {-255, 5, 1, 5}, {-256, 5, 10, 3}, {32767, 1, 10, 3}, {3 * 80 + 7, 2, 7, 5},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "GotoWrapped(" << C.Col << ", " << C.Row << ")");
    // A refused position leaves the cursor alone, so each case needs the same known start.
    console::MoveCursor(10, 3);
    toolkit::GotoWrapped(C.Col, C.Row);
    EXPECT_EQ(console::WhereCol(), C.WantCol);
    EXPECT_EQ(console::WhereRow(), C.WantRow);
  }
}

std::vector<SpeakerEvent> Beeps(int N) {
  std::vector<SpeakerEvent> Log;
  for (int I = 0; I < N; ++I) {
    Log.push_back({SpeakerEvent::ToneOn, 800});
    Log.push_back({SpeakerEvent::Wait, 50});
    Log.push_back({SpeakerEvent::ToneOn, 500});
    Log.push_back({SpeakerEvent::Wait, 50});
  }
  // The tone goes off once, after the last beep, and also when N is 0.
  Log.push_back({SpeakerEvent::ToneOff, 0});
  return Log;
}

TEST_F(ScreenTest, BeepSoundsCountTimesThenSwitchesOff) {
  struct Case {
    std::int16_t Count;
    int Sounded;
  };
  const Case Cases[] = {{1, 1}, {3, 3}, {0, 0}, {-3, 0}, {INT16_MIN, 0}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "Beep(" << C.Count << ")");
    platform::scripted::ClearSpeakerLog();
    toolkit::Beep(C.Count);
    EXPECT_EQ(platform::scripted::SpeakerLog(), Beeps(C.Sounded));
  }
}

TEST_F(ScreenTest, CursorShapesByOperationAndLetter) {
  struct Case {
    const char* Name;
    int Op;  // 0 CursorOff, 1 CursorNormal, 2 CursorBlock, -1 SetCursorStyle(Letter)
    std::uint8_t Letter;
    std::uint8_t Start, End;  // from 5/6 before the call
  };
  const Case Cases[] = {
      {"CursorOff", 0, 0, 32, 32},   {"CursorNormal", 1, 0, 13, 14},
      {"CursorBlock", 2, 0, 0, 14},  {"Letter O", -1, 'O', 32, 32},
      {"Letter S", -1, 'S', 13, 14}, {"Letter B", -1, 'B', 0, 14},
      {"Letter X", -1, 'X', 5, 6},   {"Lower b", -1, 'b', 5, 6},
      {"Lower s", -1, 's', 5, 6},    {"Lower o", -1, 'o', 5, 6},
      {"Code 0", -1, 0, 5, 6},       {"Code 194", -1, 'B' + 128, 5, 6},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    console::SetCursorLines(5, 6);
    switch (C.Op) {
      case 0:
        toolkit::CursorOff();
        break;
      case 1:
        toolkit::CursorNormal();
        break;
      case 2:
        toolkit::CursorBlock();
        break;
      default:
        toolkit::SetCursorStyle(C.Letter);
        break;
    }
    EXPECT_EQ(platform::CursorStartLine, C.Start);
    EXPECT_EQ(platform::CursorEndLine, C.End);
  }
}

}  // namespace
