// The benchmark's terminal model: it must show exactly what the renderer
// drew, however the bytes are cut into reads, refuse in strict mode what the
// renderer must never send, and count the floor of a screen as defined.
#include "bench/termmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/render.h"

namespace {

using bench::Terminal;
using platform::ScreenImage;

constexpr int AnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

ScreenImage Filled(std::uint8_t Attr) {
  ScreenImage Img{};
  for (int I = 0; I < platform::ScreenCols * platform::ScreenRows; ++I) {
    Img.Cells[2 * I] = ' ';
    Img.Cells[2 * I + 1] = Attr;
  }
  Img.CursorStartLine = 13;
  Img.CursorEndLine = 14;
  return Img;
}

void Put(ScreenImage& Img, int X, int Y, std::string_view Text, std::uint8_t Attr) {
  for (char C : Text) {
    Img.Cells[2 * (Y * platform::ScreenCols + X)] = static_cast<std::uint8_t>(C);
    Img.Cells[2 * (Y * platform::ScreenCols + X) + 1] = Attr;
    ++X;
  }
}

::testing::AssertionResult Shows(const Terminal& T, const ScreenImage& Img) {
  if (!T.Fault.empty()) return ::testing::AssertionFailure() << T.Fault;
  for (int Y = 0; Y < bench::TermRows; ++Y) {
    for (int X = 0; X < bench::TermCols; ++X) {
      std::uint8_t Ch = Img.Cells[2 * (Y * platform::ScreenCols + X)];
      std::uint8_t At = Img.Cells[2 * (Y * platform::ScreenCols + X) + 1];
      const bench::TermCell& C = T.Cells[Y][X];
      bool Blank = Ch == ' ' || Ch == 0 || Ch == 255;
      bool Right = C.Bg == AnsiOfPc[At >> 4 & 7] &&
                   (Blank ? C.Ch == U' '
                          : C.Ch == platform::Cp437ToUnicode(Ch) && C.Fg == AnsiOfPc[At & 15] &&
                                ((C.Flags & bench::Blink) != 0) == ((At & 0x80) != 0));
      if (!Right) {
        return ::testing::AssertionFailure() << "cell " << X << "," << Y << " shows U+" << std::hex
                                             << unsigned(C.Ch) << " fg " << C.Fg << " bg " << C.Bg;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Feeds Bytes cut at Cut, as two reads from the terminal would bring them.
void FeedCut(Terminal& T, const std::string& Bytes, std::size_t Cut) {
  Cut = Cut < Bytes.size() ? Cut : Bytes.size();
  bench::FeedTerminal(T, std::string_view(Bytes).substr(0, Cut));
  bench::FeedTerminal(T, std::string_view(Bytes).substr(Cut));
}

TEST(TermModel, FollowsTheRendererStrictlyWhereverTheReadsAreCut) {
  const platform::RenderOptions O = {true, false, false, false};
  ScreenImage Screens[3];
  Screens[0] = Filled(0x1F);
  Put(Screens[0], 0, 2, "\xDB\xDB\xDB\xB0 NLK", 0x1B);
  Put(Screens[0], 10, 2, "(tm)", 0x1C);
  Put(Screens[0], 0, 24, "Hit Enter To Continue.....", 0x9F);
  Put(Screens[0], 70, 24, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4", 0x1E);
  Screens[1] = Screens[0];
  Put(Screens[1], 30, 12, "typed", 0x1F);
  Screens[2] = Filled(0x1E);
  Put(Screens[2], 0, 3, "Please Answer The Following Questions:", 0x1B);
  Put(Screens[2], 1, 16, std::string(72, '\xB0'), 0x1F);
  // Every cut of the first frame, a few of the others.
  std::string First;
  {
    platform::RenderState S;
    platform::ResetRender(S);
    platform::RenderFrame(S, Screens[0], O, First);
  }
  for (std::size_t Cut = 0; Cut <= First.size(); Cut += 1 + Cut / 64) {
    SCOPED_TRACE(Cut);
    platform::RenderState S;
    platform::ResetRender(S);
    Terminal T;
    bench::ResetTerminal(T, true);
    for (const ScreenImage& Img : Screens) {
      std::string Out;
      platform::RenderFrame(S, Img, O, Out);
      FeedCut(T, Out, &Img == &Screens[0] ? Cut : Out.size() / 2);
      ASSERT_TRUE(Shows(T, Img));
    }
  }
}

TEST(TermModel, StrictModeRefusesWhatTheRendererMustNotSend) {
  struct Case {
    const char* Bytes;
    bool Refused;
  };
  const Case Cases[] = {
      {"\x1b[?1036s\x1b[?1036h\x1b[?25l\x1b[?25h\x1b[3 q\x1b[0 q\a\x1b[?1036r", false},
      {"\x1b[5;9H\x1b[3C\x1b[12G\x1b[4X\r\b\x1b[0;93;44;5m\x1b[25m", false},
      {"\x1b[80GA\x1b[2C", true},  // a move while a wrap is pending
      {"\x1b[80GAB", true},        // a character while a wrap is pending
      {"\n", true},
      {"\x1b[K", true},
      {"\x1b[1J", true},
      {"\x1b[1m", true},
      {"\x1b[38;5;12m", true},
      {"\x1b(0", true},
      {"\x1b[?1049h", true},
      {"\xC3(", true},  // broken UTF-8
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    Terminal T;
    bench::ResetTerminal(T, true);
    bench::FeedTerminal(T, C.Bytes);
    EXPECT_EQ(!T.Fault.empty(), C.Refused) << T.Fault;
  }
}

TEST(TermModel, LenientModeFollowsCursesStyleOutput) {
  Terminal T;
  bench::ResetTerminal(T, false);
  bench::FeedTerminal(T,
                      "\x1b[?1049h\x1b[1;1H\x1b(0lqqk\x1b(B\r\n"  // box corners in line drawing
                      "\x1b[2;3Hxyz\x1b[2;4H\x1b[K"               // erase to the end of the row
                      "\x1b[4d\x1b[7Gq\x0e"
                      "q\x0f"                             // VPA, CHA, shift out and in
                      "\x1b[5;6r\x1b[6;1Hbottom\ntail");  // a scrolling region
  EXPECT_EQ(bench::TermRowText(T, 1), "\u250C\u2500\u2500\u2510");
  EXPECT_EQ(bench::TermRowText(T, 2), "  x");
  EXPECT_EQ(bench::TermRowText(T, 4), "      qq");  // G1 was never set to line drawing
  EXPECT_EQ(bench::TermRowText(T, 5), "bottom");
  EXPECT_EQ(bench::TermRowText(T, 6), "      tail");
}

TEST(TermModel, FloorCountsGlyphsRunsColourChangesAndOneClear) {
  Terminal T;
  bench::ResetTerminal(T, true);
  // Row 1: "x" yellow on blue at column 1. Row 3: "Ab" yellow at column 5,
  // "c" white, two blanks, "d" at column 10, nine blanks, a white block at column 20.
  bench::FeedTerminal(T,
                      "\x1b[0;93;44m\x1b[2J\x1b[3;5HAb\x1b[97mc\x1b[3;10Hd\x1b[3;20H\xE2\x96\x88"
                      "\x1b[93m\x1b[Hx");
  ASSERT_TRUE(T.Fault.empty()) << T.Fault;
  // clear 4; row 1: ESC[H 3, ESC[93;44m 8, "x" 1; row 3: ESC[3;5H 6, "Ab" 2 (yellow
  // like "x": no SGR), ESC[97m 5, "c" 1, ESC[3;10H 7, "d" 1, ESC[3;20H 7, the block 3.
  std::size_t Floor = 4 + 3 + 8 + 1 + 6 + 2 + 5 + 1 + 7 + 1 + 7 + 3;
  EXPECT_EQ(bench::FloorBytes(T), Floor);
  // The tight floor writes the two blanks (2 bytes, not 7) and jumps the nine
  // with ESC[9C (4 bytes, not 7).
  EXPECT_EQ(bench::TightFloorBytes(T), Floor - 7 + 2 - 7 + 4);
  EXPECT_EQ(bench::CupBytes(0, 0), 3u);
  EXPECT_EQ(bench::CupBytes(0, 24), 5u);   // ESC[25H
  EXPECT_EQ(bench::CupBytes(79, 24), 8u);  // ESC[25;80H
}

}  // namespace
