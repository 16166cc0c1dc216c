// The title screen on the scripted host: every row's text and colours, the
// logo's frame, and the one key that ends it.
#include "app/titlescreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "screen_expect.h"
#include "tests/support/scripted.h"

namespace {

namespace scripted = platform::scripted;
using screen_expect::AnyBlock;
using screen_expect::Span;

constexpr std::uint8_t LightBlue = 0x19, LightCyan = 0x1B, LightRed = 0x1C, Yellow = 0x1E,
                       White = 0x1F;

std::string Blanks(int N) {
  return std::string(static_cast<std::size_t>(N), ' ');
}
std::string Art(int N) {
  return std::string(static_cast<std::size_t>(N), AnyBlock);
}
std::string Repeat(char Ch, int N) {
  return std::string(static_cast<std::size_t>(N), Ch);
}

class TitleScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { screen_expect::StartProgram(); }
};

TEST_F(TitleScreenTest, RowsHoldTheirTextsInTheirColours) {
  scripted::PushKeys(" ");
  app::ShowTitleScreen();

  const std::string Dot = "\xFA", Line = Repeat('\xC4', 8);
  screen_expect::ExpectScreen({
      {3, 1, Blanks(14) + Art(13) + Blanks(3), LightCyan},
      {3, 31, " NLK", LightRed},
      {3, 35, Art(29), LightCyan},
      {3, 64, "(tm)", LightRed},
      {4, 1, Blanks(14) + Art(46), LightCyan},
      {5, 1, Blanks(14) + Art(53), LightCyan},
      {6, 1, Blanks(14) + Art(53), LightCyan},
      {7, 1, Blanks(14) + Art(53), LightCyan},
      {8, 1, Blanks(14) + Art(53), LightCyan},
      {9, 1, Blanks(14) + Art(53), LightCyan},
      {11, 1, Blanks(15) + Dot + " " + Line + " ", LightBlue},
      {11, 27, "Northlink Information Service", White},
      {11, 56, " " + Line + " " + Dot, LightBlue},
      {14, 1, Blanks(24) + "Application Generator " + std::string(app::CopyrightNotice), Yellow},
      {23, 1, Blanks(49) + std::string(app::AuthorCredit), LightCyan},
      {25, 1, "Hit Enter To Continue.....", White},
  });

  // The logo's top rule starts with block characters, and every row of it
  // shows some of them.
  for (int Col = 15; Col <= 27; ++Col) EXPECT_NE(scripted::CharAt(Col, 3), ' ') << Col;
  for (int Row = 3; Row <= 9; ++Row)
    EXPECT_NE(scripted::RowTrimmed(Row).find_first_not_of(' '), std::string::npos) << Row;

  // The key was awaited right after the prompt, with nothing scrolled.
  ASSERT_EQ(scripted::KeyWaits().size(), 1u);
  EXPECT_EQ(scripted::KeyWaits()[0].X, 26);
  EXPECT_EQ(scripted::KeyWaits()[0].Y, 24);
}

TEST_F(TitleScreenTest, LeavesWhiteOnBlueInForce) {
  scripted::PushKeys("x");
  app::ShowTitleScreen();
  EXPECT_EQ(console::TextAttr, White);
}

// Any key ends the wait and only its first code is taken: whatever follows
// stays for the next reader.
TEST_F(TitleScreenTest, AnyKeyEndsTheWaitTakingOneCode) {
  struct Case {
    const char* Name;
    bool Extended;
    std::uint8_t Code;
    std::uint8_t Left;  // the next code read after the screen
  } Cases[] = {
      {"letter", false, 'q', '!'}, {"Esc", false, 27, '!'}, {"space", false, ' ', '!'},
      {"Enter", false, '\r', '!'}, {"F1", true, 59, 59},    {"Shift+F2", true, 85, 85},
  };
  for (const Case& C : Cases) {
    screen_expect::StartProgram();
    if (C.Extended) {
      scripted::PushExtended(C.Code);
    } else {
      scripted::PushKey(C.Code);
    }
    scripted::PushKeys("!");
    app::ShowTitleScreen();
    EXPECT_EQ(scripted::KeyWaits().size(), 1u) << C.Name;
    EXPECT_EQ(console::GetKey(), C.Left) << C.Name;
    EXPECT_EQ(scripted::RowTrimmed(25), "Hit Enter To Continue.....") << C.Name;
  }
}

TEST_F(TitleScreenTest, CtrlCAtTheWaitEndsTheProgram) {
  EXPECT_EXIT(
      {
        scripted::SetDumpAtExit(true);
        scripted::PushBreak();
        app::ShowTitleScreen();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "Hit Enter To Continue\\.\\.\\.\\.\\.\\^C");
}

}  // namespace
