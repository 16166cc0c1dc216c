// The closing screen on the scripted host: every row's text and colours, the
// final line read whose Enter scrolls the screen, and the break.
#include "app/closingscreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/appfile.h"
#include "app/settings.h"
#include "console/console.h"
#include "screen_expect.h"
#include "tests/support/scripted.h"

namespace {

namespace scripted = platform::scripted;
using screen_expect::Span;

// Attribute bytes with the background in the high nibble and the foreground in the low one: both
// have background 1, with foreground 11 (0xB) or 15 (0xF).
constexpr std::uint8_t LightCyan = 0x1B, White = 0x1F;

std::string S(std::string_view V) {
  return std::string(V);
}

class ClosingScreenTest : public ::testing::Test {
 protected:
  // As the questionnaire leaves it: white on blue, its last screen showing.
  void SetUp() override {
    screen_expect::StartProgram();
    console::SetBackground(1);
    console::SetForeground(14);
    // Fills the screen except its very last cell with a letter, so a cell the closing screen
    // leaves uncleared turns up in the comparison.
    for (int Row = 1; Row <= 25; ++Row) {
      console::MoveCursor(1, Row);
      // Row 25 gets 79 letters because writing its column 80 would scroll the screen and push row
      // 1 out.
      console::WriteText(std::string(Row == 25 ? 79 : 80, 'Z'));
    }
    console::SetForeground(15);
  }
};

TEST_F(ClosingScreenTest, RowsHoldTheirTextsAndTheEnterScrollsThemUp) {
  scripted::PushKeys("abc\b\r");  // typed, corrected, and dropped with the line
  app::ShowClosingScreen();

  const std::string File = S(app::ApplicationFileName);
  // Rows are listed where they were drawn, the prompt with its remaining echo "ab" on row 25. The
  // Enter read there moves the screen up one row, which the closing 1 stands for.
  screen_expect::ExpectScreen(
      {
          {3, 4, "The file " + File + " has been created for you.  If you have made any",
           LightCyan},
          {4, 4, "errors, please re-run the program.", LightCyan},
          {6, 4, "Please log on to our system under", LightCyan},
          {6, 41, S(app::DialUpNumber1) + " HST/V32bis/V42bis", LightCyan},
          {7, 4, "your real name.  Then upload your", LightCyan},
          {7, 41, S(app::DialUpNumber2) + " Telebit TrailBlazer", LightCyan},
          {8, 4, "application file (" + File + ") in a", LightCyan},
          {8, 41, S(app::DialUpNumber3) + " V32bis/V32 Hunting", LightCyan},
          {9, 4, "comment to the SysOp.  Call any one", LightCyan},
          {9, 41, S(app::DialUpNumber4) + " HST/V42bis Hunting", LightCyan},
          {10, 4, "of these numbers.", LightCyan},
          {13, 4, "You may also apply by modem to any one of our Regional or Super Regional",
           LightCyan},
          {14, 4, "Hubs.  Please refer to the file NODES located in the archive NLK-mmyy.ZIP",
           LightCyan},
          {15, 4, "Or phone us voice if you wish, and apply over the phone.", LightCyan},
          {16, 4, S(app::VoiceNumber1) + " Voice (collect)", LightCyan},
          {17, 6, "9am to 5:30pm EST Mon-Sat", LightCyan},
          {18, 4, S(app::VoiceNumber2) + " Voice (collect)", LightCyan},
          {20, 4,
           "Late calls/emergency's non-collect at " + S(app::LateCallNumber) + " till Midnight.",
           LightCyan},
          {25, 1, "Press Enter To Continue...ab", White},
      },
      1);
  // The expected texts are built from the same constant and would follow a change to it, so the
  // name is pinned here by itself.
  EXPECT_EQ(File, "NLK.APP");
  EXPECT_EQ(console::WhereCol(), 1);
  EXPECT_EQ(console::WhereRow(), 25);
  // The row scrolled in at the bottom is blank but must still carry the prompt's colours in every
  // column.
  for (int Col = 1; Col <= 80; ++Col) ASSERT_EQ(scripted::AttrAt(Col, 25), White) << Col;
}

TEST_F(ClosingScreenTest, OnlyEnterEndsTheWait) {
  // The script holds no Enter, so the read does not finish and the program ends with 255; a wait
  // that returned would reach exit(0). Esc erases the y, which is why only n follows the prompt.
  EXPECT_EXIT(
      {
        scripted::SetDumpAtExit(true);
        scripted::PushKeys("y\x1bn ");
        scripted::PushExtended(28);
        app::ShowClosingScreen();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "Press Enter To Continue\\.\\.\\.n\n$");
}

TEST_F(ClosingScreenTest, CtrlCAtTheWaitEndsTheProgram) {
  // The two letters stay echoed and ^C is written right behind them. Exit code 0 would mean the
  // wait had returned to its caller.
  EXPECT_EXIT(
      {
        scripted::SetDumpAtExit(true);
        scripted::PushKeys("ok");
        scripted::PushBreak();
        app::ShowClosingScreen();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "Press Enter To Continue\\.\\.\\.ok\\^C");
}

}  // namespace
