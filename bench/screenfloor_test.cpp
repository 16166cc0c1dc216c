// The floor a screen is held against, counted as defined from what the
// terminal model shows.
#include "bench/screenfloor.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenFloor, CountsGlyphsRunsColourChangesAndOneClear) {
  termmodel::TermModel M{};
  termmodel::OpenModel(M);
  // Row 1: "x" yellow on blue at column 1. Row 3: "Ab" yellow at column 5,
  // "c" white, two blanks, "d" at column 10, nine blanks, a white block at column 20.
  termmodel::FeedModel(M,
                       "\x1b[0;93;44m\x1b[2J\x1b[3;5HAb\x1b[97mc\x1b[3;10Hd\x1b[3;20H\xE2\x96\x88"
                       "\x1b[93m\x1b[Hx");
  termmodel::ModelScreen S;
  termmodel::ReadScreen(M, S);
  EXPECT_TRUE(M.Unrecognised.empty());
  termmodel::CloseModel(M);
  // clear 4; row 1: ESC[H 3, ESC[93;44m 8, "x" 1; row 3: ESC[3;5H 6, "Ab" 2 (yellow
  // like "x": no SGR), ESC[97m 5, "c" 1, ESC[3;10H 7, "d" 1, ESC[3;20H 7, the block 3.
  std::size_t Floor = 4 + 3 + 8 + 1 + 6 + 2 + 5 + 1 + 7 + 1 + 7 + 3;
  EXPECT_EQ(bench::FloorBytes(S), Floor);
  // The tight floor writes the two blanks (2 bytes, not 7) and jumps the nine
  // with ESC[9C (4 bytes, not 7).
  EXPECT_EQ(bench::TightFloorBytes(S), Floor - 7 + 2 - 7 + 4);
  EXPECT_EQ(bench::CupBytes(0, 0), 3u);
  EXPECT_EQ(bench::CupBytes(0, 24), 5u);   // ESC[25H
  EXPECT_EQ(bench::CupBytes(79, 24), 8u);  // ESC[25;80H
}

}  // namespace
