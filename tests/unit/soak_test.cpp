// Thousands of complete sessions with seeded random keys: every one ends with
// an application file of 31 lines whose fields hold the record's rules.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/appfile.h"
#include "app/closingscreen.h"
#include "app/questionnaire.h"
#include "app/record.h"
#include "app/sequence.h"
#include "app/titlescreen.h"
#include "console/console.h"
#include "platform/render.h"
#include "platform/shownrows.h"
#include "platform/video.h"
#include "tests/support/readfile.h"
#include "tests/support/scripted.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// One session's keys: mostly typing, with answers, editing keys, extended
// keys, control codes, high bytes and over-long lines among them.
void PushRandomSession(std::mt19937& Rng) {
  std::uniform_int_distribution<int> Pick(0, 99);
  std::uniform_int_distribution<int> Byte(0, 255);
  int Keys = 50 + Pick(Rng) * 6;
  for (int I = 0; I < Keys; ++I) {
    int P = Pick(Rng);
    if (P < 45) {
      platform::scripted::PushKey(static_cast<std::uint8_t>(32 + Byte(Rng) % 95));
    } else if (P < 55) {
      platform::scripted::PushKey('\r');
    } else if (P < 65) {
      platform::scripted::PushKeys(std::string(1, "nNuUyYhH"[Byte(Rng) % 8]));
    } else if (P < 75) {
      static const std::uint8_t Scans[] = {15, 45, 59, 63, 68, 71, 72,  73, 75,
                                           77, 79, 80, 81, 82, 83, 116, 133};
      platform::scripted::PushExtended(Scans[Byte(Rng) % std::size(Scans)]);
    } else if (P < 85) {
      platform::scripted::PushKey(static_cast<std::uint8_t>(1 + Byte(Rng) % 31));
    } else if (P < 95) {
      platform::scripted::PushKey(static_cast<std::uint8_t>(128 + Byte(Rng) % 128));
    } else {
      platform::scripted::PushKeys(std::string(100 + Byte(Rng) % 60, 'L'));
    }
  }
  // Then answers that every question takes, until the session ends.
  platform::scripted::SetFallbackKeys("\rN");
}

std::vector<std::string> FileLines(const fs::path& P) {
  std::string Data = testsupport::WholeFile(P);
  std::vector<std::string> Lines;
  std::size_t At = 0;
  while (At < Data.size()) {
    std::size_t End = Data.find("\r\n", At);
    if (End == std::string::npos) {
      Lines.push_back("<unterminated>" + Data.substr(At));
      break;
    }
    Lines.push_back(Data.substr(At, End - At));
    At = End + 2;
  }
  return Lines;
}

// Capacities of the 31 lines; 0 for a one-character mark.
constexpr int LineCapacity[31] = {0, 30, 30, 30, 50, 30, 30, 10, 16, 16, 16, 0,  0,  0,  0, 0,
                                  0, 0,  0,  0,  4,  30, 0,  30, 2,  60, 0,  60, 72, 12, 10};

TEST(SoakTest, RandomSessionsAlwaysWriteAValidFile) {
  fs::path Old = fs::current_path();
  std::string Tmp = testsupport::MakeTempDir("nlkapp-soak");
  ASSERT_FALSE(Tmp.empty());
  fs::current_path(Tmp);

  std::mt19937 Rng(19940315);
  const int Sessions = 3000;
  auto Begin = std::chrono::steady_clock::now();
  for (int S = 0; S < Sessions; ++S) {
    platform::scripted::Start();
    app::ZeroProgramState();
    console::OpenConsole();
    PushRandomSession(Rng);
    app::ShowTitleScreen();
    app::RunQuestionnaire();
    app::WriteApplicationFile();
    app::ShowClosingScreen();

    std::vector<std::string> Lines = FileLines(app::ApplicationFileName);
    ASSERT_EQ(Lines.size(), 31u) << "session " << S;
    for (int L = 0; L < 31; ++L) {
      if (LineCapacity[L] == 0) {
        ASSERT_EQ(Lines[L].size(), 1u) << "session " << S << " line " << L + 1;
      } else {
        ASSERT_LE(Lines[L].size(), static_cast<std::size_t>(LineCapacity[L]))
            << "session " << S << " line " << L + 1;
      }
    }
    ASSERT_TRUE(Lines[0] == "N" || Lines[0] == "U") << S;
    for (int L = 11; L < 20; ++L) ASSERT_TRUE(Lines[L] == "X" || Lines[L] == " ") << S;
    ASSERT_TRUE(Lines[22] == "Y" || Lines[22] == "N") << S;
    ASSERT_TRUE(Lines[26] == "H" || Lines[26] == "N") << S;
    if (Lines[0] == "N") {
      ASSERT_EQ(Lines[29], "") << S;
    }
  }
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  std::printf("soak: %d sessions in %.2f s, peak resident memory %ld KiB\n", Sessions, Seconds,
              Usage.ru_maxrss);

  fs::current_path(Old);
  fs::remove_all(Tmp);
}

// What a shorter window loses at a key wait, for every height that shows the
// form: the cursor outside the rows shown, rows out of order, a row of text
// left out while the window has room for all of them, and a window too short
// for all that moved although it held the cursor on a screen whose rows with
// text stayed the same.
std::string Lost;
constexpr int Heights = platform::ScreenRows - platform::MinWindowRows;
platform::ShownRows Before[Heights];  // as each height showed them at the last wait
bool PartBefore[Heights];             // and whether they were a part of the rows with text
bool TextBefore[platform::ScreenRows];

void CheckHeight(int Height, const platform::ScreenImage& Img, const bool* Text, bool SameText,
                 platform::ShownRows& Last, bool& WasPart) {
  platform::ShownRows Rows;
  platform::ChooseShownRows(Height, Img, Last, Rows);
  const bool Shown =
      platform::ShapeOf(Img.CursorStartLine, Img.CursorEndLine) != platform::CursorShape::Hidden;
  const std::string At = std::to_string(Height) + " rows: ";
  bool OnRow[platform::ScreenRows] = {};
  for (int I = 0; I < Rows.Count; ++I) {
    if (I > 0 && Rows.Row[I] <= Rows.Row[I - 1]) Lost = At + "rows out of order";
    OnRow[Rows.Row[I]] = true;
  }
  // The cursor's row needs a window row of its own, text or not.
  int TextRows = Shown && !Text[Img.CursorY] ? 1 : 0;
  for (int Y = 0; Y < platform::ScreenRows; ++Y) TextRows += Text[Y] ? 1 : 0;
  const bool Part = TextRows > Height;
  if (Rows.Count != Height) {
    Lost = At + std::to_string(Rows.Count) + " shown";
  } else if (Shown && !OnRow[Img.CursorY]) {
    Lost = At + "cursor on row " + std::to_string(Img.CursorY + 1) + " not shown";
  } else if (Part && WasPart && SameText && Last.Count == Height && Shown &&
             Rows.Row[0] != Last.Row[0]) {
    bool Held = false;
    for (int I = 0; I < Last.Count; ++I) Held = Held || Last.Row[I] == Img.CursorY;
    if (Held) Lost = At + "the window moved with the cursor inside it";
  }
  for (int Y = 0; Y < platform::ScreenRows && Lost.empty(); ++Y) {
    if (Text[Y] && !OnRow[Y] && !Part) {
      Lost = At + "text on row " + std::to_string(Y + 1) + ": " +
             platform::scripted::RowTrimmed(Y + 1);
    }
  }
  Last = Rows;
  WasPart = Part;
}

void CheckShortWindows() {
  if (!Lost.empty()) return;
  platform::ScreenImage Img;
  std::memcpy(Img.Cells, platform::VideoMemory, sizeof Img.Cells);
  Img.CursorX = platform::CursorX;
  Img.CursorY = platform::CursorY;
  Img.CursorStartLine = platform::CursorStartLine;
  Img.CursorEndLine = platform::CursorEndLine;
  bool Text[platform::ScreenRows];
  bool SameText = true;
  for (int Y = 0; Y < platform::ScreenRows; ++Y) {
    Text[Y] = false;
    for (int X = 0; X < platform::ScreenCols; ++X) {
      const std::uint8_t Ch = platform::CellChar(X, Y);
      Text[Y] = Text[Y] || (Ch != 0 && Ch != ' ' && Ch != 255);
    }
    SameText = SameText && Text[Y] == TextBefore[Y];
    TextBefore[Y] = Text[Y];
  }
  for (int H = 0; H < Heights && Lost.empty(); ++H) {
    CheckHeight(platform::MinWindowRows + H, Img, Text, SameText, Before[H], PartBefore[H]);
  }
}

void RunSessionInShortWindows() {
  Lost.clear();
  for (platform::ShownRows& R : Before) R.Count = 0;
  for (bool& P : PartBefore) P = false;
  for (bool& T : TextBefore) T = false;
  platform::scripted::SetKeyWaitHook(CheckShortWindows);
  app::ShowTitleScreen();
  app::RunQuestionnaire();
  app::WriteApplicationFile();
  app::ShowClosingScreen();
}

// Windows of 10 to 24 rows always hold the cursor, at every key wait of every
// screen (the title, both screens of questions, the closing screen before and
// after its scroll), and lose no row of text of the example session while
// they have room for them all. The random sessions come in parts that run
// side by side, each from a seed of its own.
class ShortWindowSoak : public ::testing::TestWithParam<int> {};
constexpr int SoakParts = 5;
INSTANTIATE_TEST_SUITE_P(SoakTest, ShortWindowSoak, ::testing::Range(0, SoakParts));

TEST_P(ShortWindowSoak, EveryScreenFitsWindowsOfTenToTwentyFourRows) {
  fs::path Old = fs::current_path();
  std::string Tmp = testsupport::MakeTempDir("nlkapp-short");
  ASSERT_FALSE(Tmp.empty());
  fs::current_path(Tmp);

  platform::scripted::Start();
  app::ZeroProgramState();
  console::OpenConsole();
  platform::scripted::PushKeys(
      "\rnPat Example\rThe Example Board\rSam Sample\r123 Any Street\rSampletown\rAnystate\r"
      "A1B 2C3\r555-0134\r555-0187\r\ryYyyNnnnn\r2\rExample BBS 1.0\ryExample Mail Door\r18\r"
      "None\rnAny nearby hub\rA friendly board.\r03-15-1994\r\r\r");
  RunSessionInShortWindows();
  EXPECT_EQ(Lost, "") << "the example session";
  EXPECT_EQ(platform::scripted::KeysLeft(), 0u);
  EXPECT_GT(platform::scripted::KeyWaits().size(), 100u);

  // Random keys, over-long answers that wrap and scroll the screen among them.
  std::mt19937 Rng(19940316 + GetParam());
  for (int S = 0; S < 300 / SoakParts && Lost.empty(); ++S) {
    platform::scripted::Start();
    app::ZeroProgramState();
    console::OpenConsole();
    PushRandomSession(Rng);
    RunSessionInShortWindows();
    EXPECT_EQ(Lost, "") << "session " << S;
  }
  fs::current_path(Old);
  fs::remove_all(Tmp);
}

}  // namespace
