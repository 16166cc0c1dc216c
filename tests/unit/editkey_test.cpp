// The editing-key reader: classification of every code, the reads it makes
// and the cursor shapes around a key.
#include "toolkit/editkey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "platform/video.h"
#include "tests/support/scripted.h"

namespace {

using namespace toolkit;

// Restarting the host gives each test an empty key queue and an empty list of waits. The command
// is left in the global EditCommand, so a test must look at it before the next read.
class EditKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::scripted::Start();
    console::ResetConsole();
  }
};

// An inclusive range of codes that share one command.
struct Row {
  int Lo, Hi;
  EditCmd Cmd;
};

// Codes that no row lists are CmdNone.
EditCmd Expected(const std::vector<Row>& Rows, int Code) {
  // The first matching row wins, so ranges in a table should not overlap.
  for (const Row& R : Rows) {
    if (Code >= R.Lo && Code <= R.Hi) return R.Cmd;
  }
  return CmdNone;
}

TEST(EditKeyTables, EveryPlainCode) {
  // Minus (45) and point (46) count as number characters along with the digits, while the slash
  // (47) between them does not. Code 255 and the control codes without a row are expected as
  // CmdNone.
  const std::vector<Row> Rows = {
      {8, 8, CmdBackspace},     {9, 9, CmdTab},          {13, 13, CmdEnter},
      {27, 27, CmdEscape},      {32, 32, CmdSpace},      {45, 45, CmdNumberChar},
      {46, 46, CmdNumberChar},  {48, 57, CmdNumberChar}, {33, 44, CmdOtherChar},
      {47, 47, CmdOtherChar},   {58, 126, CmdOtherChar}, {127, 127, CmdOtherChar},
      {128, 254, CmdOtherChar},
  };
  // Starts at 1 because a 0 from the keyboard announces an extended key and is not a plain code
  // itself.
  for (int Code = 1; Code <= 255; ++Code) {
    EXPECT_EQ(PlainCommand(static_cast<std::uint8_t>(Code)), Expected(Rows, Code))
        << "code " << Code;
  }
}

TEST(EditKeyTables, EveryScanCode) {
  // The gaps matter as much as the rows: 74, 76 and 78, between the cursor keys, must give
  // CmdNone.
  const std::vector<Row> Rows = {
      {15, 15, CmdShiftTab}, {59, 59, CmdF1},     {60, 60, CmdF2},       {61, 61, CmdF3},
      {62, 62, CmdF4},       {63, 63, CmdF5},     {64, 64, CmdF6},       {65, 65, CmdF7},
      {66, 66, CmdF8},       {67, 67, CmdF9},     {68, 68, CmdF10},      {71, 71, CmdHome},
      {72, 72, CmdUp},       {73, 73, CmdPageUp}, {75, 75, CmdLeft},     {77, 77, CmdRight},
      {79, 79, CmdEnd},      {80, 80, CmdDown},   {81, 81, CmdPageDown}, {82, 82, CmdInsert},
      {83, 83, CmdDelete},
  };
  for (int Code = 0; Code <= 255; ++Code) {
    EXPECT_EQ(ExtendedCommand(static_cast<std::uint8_t>(Code)), Expected(Rows, Code))
        << "scan code " << Code;
  }
}

// A key as the keyboard delivers it.
struct Key {
  bool Extended;
  std::uint8_t Code;
};

void Push(const Key& K) {
  if (K.Extended) {
    platform::scripted::PushExtended(K.Code);
  } else {
    platform::scripted::PushKey(K.Code);
  }
}

TEST_F(EditKeyTest, ReadsAndClassifiesOneKey) {
  struct Case {
    const char* Name;
    Key In;
    EditCmd Cmd;
  };
  // The same number means different things with and without the 0 in front: 45 is the minus as a
  // plain key but Alt+X as a scan code, and 68 is the letter D or F10.
  const Case Cases[] = {
      {"Ctrl+H", {false, 8}, CmdBackspace},
      {"Ctrl+I", {false, 9}, CmdTab},
      {"Ctrl+M", {false, 13}, CmdEnter},
      {"Ctrl+[", {false, 27}, CmdEscape},
      {"127", {false, 127}, CmdOtherChar},
      {"255", {false, 255}, CmdNone},
      {"Ctrl+A", {false, 1}, CmdNone},
      {"letter", {false, 'q'}, CmdOtherChar},
      {"digit", {false, '7'}, CmdNumberChar},
      {"minus", {false, '-'}, CmdNumberChar},
      {"space", {false, ' '}, CmdSpace},
      {"Alt+X", {true, 45}, CmdNone},
      {"Up", {true, 72}, CmdUp},
      {"F10", {true, 68}, CmdF10},
      {"Shift+Tab", {true, 15}, CmdShiftTab},
      {"Ctrl+Right", {true, 116}, CmdNone},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Push(C.In);
    // Both outputs start with values that are wrong for this key, so a read that left either one
    // unset would fail.
    bool Extended = !C.In.Extended;
    std::uint8_t Ch = static_cast<std::uint8_t>(C.In.Code + 1);
    ReadEditKey(Extended, Ch, 'S', 'O');
    EXPECT_EQ(Extended, C.In.Extended);
    EXPECT_EQ(Ch, C.In.Code);
    EXPECT_EQ(EditCommand, C.Cmd);
    EXPECT_EQ(platform::scripted::KeysLeft(), 0u);
  }
}

TEST_F(EditKeyTest, UnlistedKeyAfterAListedOneIsNone) {
  struct Case {
    const char* Name;
    Key Before, After;
  };
  // EditCommand keeps its value between calls. Each first key therefore sets a real command, and
  // the second must replace it with CmdNone instead of leaving the old one.
  const Case Cases[] = {
      {"Ctrl+B after a letter", {false, 'a'}, {false, 2}},
      {"255 after a digit", {false, '4'}, {false, 255}},
      {"Alt+X after Left", {true, 75}, {true, 45}},
      {"Ctrl+B after Right", {true, 77}, {false, 2}},
      {"scan code 0 after Enter", {false, 13}, {true, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Push(C.Before);
    Push(C.After);
    bool Extended;
    std::uint8_t Ch;
    ReadEditKey(Extended, Ch, 'S', 'O');
    // Without a command left by the first key the rest of the check would prove nothing.
    ASSERT_NE(EditCommand, CmdNone);
    ReadEditKey(Extended, Ch, 'S', 'O');
    EXPECT_EQ(Extended, C.After.Extended);
    EXPECT_EQ(Ch, C.After.Code);
    EXPECT_EQ(EditCommand, CmdNone);
  }
}

TEST_F(EditKeyTest, CursorShapeWhileWaitingAndAfter) {
  struct Case {
    const char* Name;
    std::uint8_t Wait, After;
    std::uint8_t WaitStart, WaitEnd;    // shown during the wait; 5/6 before the call
    std::uint8_t AfterStart, AfterEnd;  // shown after the call
  };
  const Case Cases[] = {
      {"underline then off", 'S', 'O', 13, 14, 32, 32},
      {"block then underline", 'B', 'S', 0, 14, 13, 14},
      {"off then block", 'O', 'B', 32, 32, 0, 14},
      {"unknown wait letter keeps the shape", 'X', 'O', 5, 6, 32, 32},
      {"unknown after letter keeps the wait shape", 'B', 'b', 0, 14, 0, 14},
  };
  // Both kinds are tried because an extended key needs a second read before the after shape may be
  // set.
  const Key Keys[] = {{false, 'k'}, {true, 72}};
  for (const Case& C : Cases) {
    for (const Key& K : Keys) {
      SCOPED_TRACE(testing::Message() << C.Name << (K.Extended ? ", extended key" : ", plain key"));
      // Started anew for each key, so that the list of waits holds this call's entries alone.
      platform::scripted::Start();
      // A shape that no letter selects, so an unchanged cursor can be told from one that was set.
      console::SetCursorLines(5, 6);
      Push(K);
      bool Extended;
      std::uint8_t Ch;
      ReadEditKey(Extended, Ch, C.Wait, C.After);
      const auto& Waits = platform::scripted::KeyWaits();
      // PushExtended delivers the 0 and the scan code together, so even an extended key makes the
      // reader wait just once.
      ASSERT_EQ(Waits.size(), 1u);
      EXPECT_EQ(Waits[0].StartLine, C.WaitStart);
      EXPECT_EQ(Waits[0].EndLine, C.WaitEnd);
      EXPECT_EQ(platform::CursorStartLine, C.AfterStart);
      EXPECT_EQ(platform::CursorEndLine, C.AfterEnd);
    }
  }
}

// The scan code of an extended key that arrives on its own, after its 0: the
// second read waits too, and still shows the waiting shape.
TEST_F(EditKeyTest, ExtendedKeyKeepsTheWaitShapeBetweenItsReads) {
  // Two separate pushes in place of PushExtended make the scan code arrive as a key of its own,
  // which gives two waits.
  platform::scripted::PushKey(0);
  platform::scripted::PushKey(83);
  bool Extended;
  std::uint8_t Ch;
  ReadEditKey(Extended, Ch, 'B', 'O');
  const auto& Waits = platform::scripted::KeyWaits();
  ASSERT_EQ(Waits.size(), 2u);
  // Setting the after shape right after the 0 would show as 32 in the second entry.
  for (const auto& W : Waits) {
    EXPECT_EQ(W.StartLine, 0);
    EXPECT_EQ(W.EndLine, 14);
  }
  EXPECT_TRUE(Extended);
  EXPECT_EQ(Ch, 83);
  EXPECT_EQ(EditCommand, CmdDelete);
  EXPECT_EQ(platform::CursorStartLine, 32);
}

}  // namespace
