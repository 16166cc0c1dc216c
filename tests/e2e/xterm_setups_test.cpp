// xterm and PuTTY as users' machines hand them over, on a virtual X display:
// xterm's own default window of 80 x 24, both in UTF-8 with the program's
// LANG unset (as over ssh from a UTF-8 terminal), and a Latin-1 xterm, whose
// lines come from its alternate character set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/render.h"
#include "tests/e2e/example_session.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/e2e/xterm_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

using termmodel::ModelScreen;

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* Closing = "The file NLK.APP has been created for you.";
constexpr int LightCyan = 11, LightBlue = 9;

std::string Row(const ModelScreen& Sc, int R) {
  return termmodel::RowText(Sc, R - 1);
}

std::string Fixture() {
  return ExampleFile();
}

// The example session with the name "Pat Examplé", its last letter typed as
// a key of its own (a letter the keyboard lacks), and the file it writes:
// the é in code page 437.
bool TypeExampleWithAcute(XtermSession& X) {
  const std::string Keys = ExampleKeys("Pat Exampl");
  const std::size_t AfterName = Keys.find("Exampl") + 6;
  return XText(X, Keys.substr(0, AfterName)) && XKeys(X, {"eacute"}) &&
         XText(X, Keys.substr(AfterName));
}

std::string FixtureWithAcute() {
  std::string Expected = Fixture();
  Expected.replace(Expected.find("Pat Example"), 11, "Pat Exampl\x82");
  return Expected;
}

class XtermSetupTest : public ::testing::Test {
 protected:
  void TearDown() override { StopXterm(X); }

  // The closing screen, then Enter: the file NLK.APP holds.
  void EndAndRead(std::string& Written) {
    ASSERT_TRUE(WaitForXterm(
        X, [](const ModelScreen& Sc) { return termmodel::ScreenShows(Sc, Closing); }, nullptr,
        "the closing screen"));
    ASSERT_TRUE(XKeys(X, {"Return"}));
    for (int Tries = 0; Tries < 500; ++Tries) {
      if (ReadFile(X.Dir + "/NLK.APP", Written) && !Written.empty()) break;
      usleep(10 * 1000);
    }
  }

  // pterm with Options before its -e, running the program with LANG unset;
  // back once the title's logo is drawn. Its cells, from the window's size
  // (its screen is read as pixels only).
  void StartPterm(const std::vector<std::string>& Options) {
    std::vector<std::string> Argv = {"pterm"};
    Argv.insert(Argv.end(), Options.begin(), Options.end());
    Argv.push_back("-e");
    ASSERT_TRUE(StartOtherTerminal(X, Argv, "pterm",
                                   "unset LANG LC_ALL LC_CTYPE; exec " + ProgramCommand()));
    Spawned G;
    ASSERT_TRUE(RunCommand({"env", "DISPLAY=:" + std::to_string(X.Display), "xdotool",
                            "getwindowgeometry", "--shell", X.Window},
                           X.Dir, G));
    int Width = 0, Height = 0, Left = -1, Top = -1;
    std::istringstream In(G.Stdout);
    for (std::string Line; std::getline(In, Line);) {
      if (Line.rfind("WIDTH=", 0) == 0) Width = std::stoi(Line.substr(6));
      if (Line.rfind("HEIGHT=", 0) == 0) Height = std::stoi(Line.substr(7));
      if (Line.rfind("X=", 0) == 0) Left = std::stoi(Line.substr(2));
      if (Line.rfind("Y=", 0) == 0) Top = std::stoi(Line.substr(2));
    }
    ASSERT_EQ(Left, 0);
    ASSERT_EQ(Top, 0);
    X.Rows = 24;
    X.CellWidth = Width / PaneCols;
    X.CellHeight = Height / X.Rows;
    ASSERT_GT(X.CellWidth, 0);
    ASSERT_GT(X.CellHeight, 0);
    // PuTTY's bright cyan, the logo's colour; the N's first column, rows 4 to
    // 8 of the screen, full blocks all (the 24 rows leave out a row below).
    const unsigned Cyan = 0x55FFFF;
    auto BlocksFilled = [&](const Pixels& P) {
      for (int R = 4; R <= 8; ++R) {
        int All = 0, Low = 0;
        CountInCell(P, 15, R, Cyan, All, Low);
        // Its font leaves a thin seam round a block; a '#' lights a fifth.
        if (3 * All < 2 * P.CellWidth * P.CellHeight) return false;
      }
      return true;
    };
    ASSERT_TRUE(WaitForPixels(
        X, BlocksFilled, nullptr, "the logo's blocks filling their cells", [&](const Pixels& P) {
          int All = 0, Low = 0;
          CountInCell(P, 15, 4, Cyan, All, Low);
          return std::to_string(All) + " of " + std::to_string(P.CellWidth * P.CellHeight) +
                 " pixels cyan in column 15, row 4";
        }));
  }

  // The program in pterm wrote NLK.APP, and has had time to write it whole.
  void ReadPtermsFile(std::string& Written) {
    ASSERT_TRUE(WaitForFile(X.Dir + "/NLK.APP", Written));
    usleep(200 * 1000);
    ReadFile(X.Dir + "/NLK.APP", Written);
  }

  XtermSession X;
};

// xterm's own geometry: the whole form in 24 rows, and the example's file.
TEST_F(XtermSetupTest, DefaultWindowOf24RowsRunsTheWholeForm) {
  XtermOptions O;
  O.DefaultGeometry = true;
  ASSERT_TRUE(StartXterm(X, "exec " + ProgramCommand(), O));
  ModelScreen Sc;
  ASSERT_TRUE(WaitForXterm(
      X, [](const ModelScreen& S) { return Row(S, 24) == Prompt; }, &Sc, "the title in 24 rows"));
  EXPECT_EQ(Sc.Rows, 24);
  EXPECT_FALSE(termmodel::ScreenShows(Sc, "enlarge"));
  ASSERT_TRUE(XText(X, ExampleKeys("Pat Example")));
  std::string Written;
  EndAndRead(Written);
  EXPECT_EQ(Written, Fixture());
}

// A UTF-8 xterm, the program's LANG unset: the terminal says it decodes
// UTF-8, so the logo's blocks are drawn as themselves and an é typed in the
// name is stored as code page 437's 0x82.
TEST_F(XtermSetupTest, Utf8XtermWithLangUnsetGetsTheRealGlyphsAndTypedLetters) {
  ASSERT_TRUE(StartXterm(X, "unset LANG LC_ALL LC_CTYPE; exec " + ProgramCommand()));
  ModelScreen Sc;
  ASSERT_TRUE(WaitForXterm(
      X, [](const ModelScreen& S) { return Row(S, 25) == Prompt; }, &Sc, "the title"));
  int Blocks = 0;
  for (int R = 3; R <= 9; ++R) {
    for (int C = 0; C < Sc.Cols; ++C) {
      const termmodel::ModelCell& Cell = termmodel::ScreenCell(Sc, C, R - 1);
      if (Cell.Ch == U'\u2588' || Cell.Ch == U'\u2580' || Cell.Ch == U'\u2584') ++Blocks;
      EXPECT_NE(Cell.Ch, U'#') << "column " << C + 1 << " row " << R;
    }
  }
  EXPECT_GT(Blocks, 100);
  EXPECT_EQ(termmodel::ScreenCell(Sc, 15, 10).Ch, U'\u00B7');  // the dot before the name
  EXPECT_EQ(termmodel::ScreenCell(Sc, 17, 10).Ch, U'\u2500');
  ASSERT_TRUE(TypeExampleWithAcute(X));
  std::string Written;
  EndAndRead(Written);
  EXPECT_EQ(Written, FixtureWithAcute());
}

// PuTTY (pterm, default settings: UTF-8, a window of 80 x 24), the
// program's LANG unset: the logo's full blocks fill their cells, where the
// stand-in '#' lit a part, and an é typed is stored as 0x82.
TEST_F(XtermSetupTest, PuttyWithLangUnsetGetsTheRealGlyphsAndTypedLetters) {
  ASSERT_NO_FATAL_FAILURE(StartPterm({}));
  ASSERT_TRUE(TypeExampleWithAcute(X));
  std::string Written;
  ASSERT_NO_FATAL_FAILURE(ReadPtermsFile(Written));
  EXPECT_EQ(Written, FixtureWithAcute());
}

// PuTTY's SCO function keys (its setting 5), whose F1 is the start of an
// X10 mouse report: F1 at the title goes on as any key does, and F1 in the
// middle of the name loses no letter typed after it.
TEST_F(XtermSetupTest, PuttyScoFunctionKeysLoseNoLetter) {
  ASSERT_NO_FATAL_FAILURE(StartPterm({"-xrm", "LinuxFunctionKeys: 5"}));
  const std::string Keys = ExampleKeys("Pat Example");
  const std::size_t InName = Keys.find("Pat") + 3;
  ASSERT_TRUE(XKeys(X, {"F1"}));
  ASSERT_TRUE(XText(X, Keys.substr(1, InName - 1)));
  ASSERT_TRUE(XKeys(X, {"F1"}));
  ASSERT_TRUE(XText(X, Keys.substr(InName)));
  std::string Written;
  ASSERT_NO_FATAL_FAILURE(ReadPtermsFile(Written));
  EXPECT_EQ(Written, Fixture());
}

// Whether the cell's pixels of colour Rgb form a line across it: one or two
// rows of pixels, each the cell's whole width. A '-' stands apart from the
// cell's edges.
bool DrawnAsLine(const Pixels& P, int Col, int Row, unsigned Rgb) {
  int LitRows = 0;
  for (int Y = 0; Y < P.CellHeight; ++Y) {
    int Lit = 0;
    for (int X = 0; X < P.CellWidth; ++X) {
      const std::size_t At = static_cast<std::size_t>((Row - 1) * P.CellHeight + Y) * P.Width +
                             static_cast<std::size_t>((Col - 1) * P.CellWidth + X);
      if (P.Rgb[At] == Rgb) ++Lit;
    }
    if (Lit == 0) continue;
    if (Lit != P.CellWidth) return false;
    ++LitRows;
  }
  return LitRows >= 1 && LitRows <= 2;
}

// A Latin-1 xterm (its own 8-bit mode, LANG=en_US.ISO-8859-1): the terminal
// answers that it does not decode UTF-8, and the title's frame of lines
// around the network's name comes out of its alternate character set, drawn
// as lines. (xterm's -en ISO-8859-1 would put luit between, and Debian 12's
// luit 1.1.1 drops the switch to that set: dialog's lines show as letters
// there too.)
TEST_F(XtermSetupTest, Latin1XtermDrawsTheTitlesLinesAsLines) {
  XtermOptions O;
  O.Env = {"LANG=en_US.ISO-8859-1"};
  O.Args = {"+lc", "+u8"};
  ASSERT_TRUE(StartXterm(X, "exec " + ProgramCommand(), O));
  const unsigned Line = platform::VgaRgb[LightBlue];
  auto FrameDrawn = [&](const Pixels& P) {
    for (int Col : {18, 25, 57, 64}) {
      if (!DrawnAsLine(P, Col, 11, Line)) return false;
    }
    return true;
  };
  Pixels P;
  ASSERT_TRUE(
      WaitForPixels(X, FrameDrawn, &P, "the title's lines drawn as lines", [&](const Pixels& Now) {
        int All = 0, Low = 0;
        CountInCell(Now, 18, 11, Line, All, Low);
        return std::to_string(All) + " pixels of the line's colour in column 18, row 11";
      }));
  // The logo's blocks: the alternate set's checkerboard, about half of each
  // cell, where the stand-in '#' lit far less.
  int All = 0, Low = 0;
  CountInCell(P, 15, 4, platform::VgaRgb[LightCyan], All, Low);
  EXPECT_GT(3 * All, P.CellWidth * P.CellHeight) << "the N's first block";
}

}  // namespace
}  // namespace e2e
