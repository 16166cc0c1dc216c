#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::AppendUtf8Glyph;
using platform::Cp437ToAscii;
using platform::Cp437ToUnicode;
using platform::UnicodeToCp437;

TEST(Cp437Glyphs, SpotChecks) {
  struct Case {
    int Code;
    char32_t Glyph;
  };
  // Codes 0, 32 and 255 come out as the same plain space, so a space cannot be traced back to one
  // code.
  const Case Cases[] = {
      {0, U' '},   {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {8, U'◘'},   {10, U'◙'},
      {13, U'♪'},  {16, U'►'},  {20, U'¶'},  {21, U'§'},  {24, U'↑'},  {27, U'←'},  {31, U'▼'},
      {32, U' '},  {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'}, {130, U'é'}, {155, U'¢'},
      {158, U'₧'}, {171, U'½'}, {176, U'░'}, {177, U'▒'}, {178, U'▓'}, {179, U'│'}, {186, U'║'},
      {191, U'┐'}, {196, U'─'}, {197, U'┼'}, {201, U'╔'}, {205, U'═'}, {219, U'█'}, {220, U'▄'},
      {221, U'▌'}, {222, U'▐'}, {223, U'▀'}, {224, U'α'}, {225, U'ß'}, {227, U'π'}, {230, U'µ'},
      {236, U'∞'}, {240, U'≡'}, {248, U'°'}, {249, U'∙'}, {250, U'·'}, {251, U'√'}, {253, U'²'},
      {254, U'■'}, {255, U' '},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(C.Code)), C.Glyph) << "code " << C.Code;
  }
}

TEST(Cp437Glyphs, AsciiStandIns) {
  struct Case {
    int Code;
    char Ascii;
  };
  const Case Cases[] = {
      {0, ' '},   {32, ' '},  {65, 'A'},  {126, '~'}, {130, 'e'}, {128, 'C'},
      {154, 'U'}, {164, 'n'}, {176, ':'}, {177, ':'}, {178, ':'}, {179, '|'},
      {186, '|'}, {196, '-'}, {197, '+'}, {201, '+'}, {218, '+'}, {219, '#'},
      {220, '#'}, {223, '#'}, {250, '.'}, {255, ' '},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(C.Code)), C.Ascii) << "code " << C.Code;
  }
  // The table is only a sample; this loop makes sure that no code, control codes included, yields
  // an unprintable character.
  for (int Code = 0; Code < 256; ++Code) {
    const char A = Cp437ToAscii(static_cast<std::uint8_t>(Code));
    EXPECT_TRUE(A >= 0x20 && A <= 0x7E) << "code " << Code;
  }
}

TEST(Cp437Glyphs, PrintableAsciiShowsAsItself) {
  for (int Code = 32; Code < 127; ++Code) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(Code)), static_cast<char32_t>(Code));
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(Code)), static_cast<char>(Code));
  }
}

TEST(Cp437Reverse, EveryTypableByteRoundTrips) {
  // Codes below 127 are left out because the reverse conversion refuses them, and 255 because its
  // glyph is a space, which gives -1.
  for (int Code = 127; Code < 255; ++Code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(Code))), Code)
        << "code " << Code;
  }
  // 255 shows as a blank but is typed as the no-break space.
  EXPECT_EQ(UnicodeToCp437(U'\u00A0'), 255);
}

// ASCII is typed as itself, and the glyphs of 1-31 would be control keys.
TEST(Cp437Reverse, NothingElse) {
  // Holds the near misses: the character U+007F is refused although code 127 has a glyph of its
  // own, and the paragraph and section signs are glyphs of codes 20 and 21. The result -1 lies
  // outside 0-255, so it cannot be taken for a code.
  const char32_t Cases[] = {
      U' ', U'A', U'\u007F', U'\u0080', U'\u009B', U'☺',          U'♥',          U'►',
      U'¶', U'§', U'€',      U'ő',      U'\uFFFD', U'\U0001F600', U'\U0010FFFF', 0,
  };
  for (char32_t Ch : Cases) {
    EXPECT_EQ(UnicodeToCp437(Ch), -1) << "U+" << std::hex << static_cast<unsigned>(Ch);
  }
}

// Every glyph comes out as one well-formed UTF-8 character of the right value.
TEST(Cp437Utf8, DecodesBackToTheGlyph) {
  for (int Code = 0; Code < 256; ++Code) {
    std::string Out;
    AppendUtf8Glyph(Out, static_cast<std::uint8_t>(Code));
    ASSERT_FALSE(Out.empty());
    const auto* B = reinterpret_cast<const unsigned char*>(Out.data());
    // The lead byte gives the length. Four bytes are not provided for, since the glyphs of this
    // set lie below U+10000.
    const std::size_t Len = B[0] < 0x80 ? 1 : B[0] >= 0xE0 ? 3 : 2;
    ASSERT_EQ(Out.size(), Len) << "code " << Code;
    // Drops the length bits of the lead byte; the loop then appends six bits per following byte.
    // Code 130 comes as C3 A9: 0x03 shifted by six, plus 0x29, is 0xE9.
    char32_t Ch = Len == 1 ? B[0] : Len == 2 ? (B[0] & 0x1F) : (B[0] & 0x0F);
    for (std::size_t I = 1; I < Len; ++I) {
      EXPECT_EQ(B[I] & 0xC0, 0x80) << "code " << Code;
      Ch = (Ch << 6) | (B[I] & 0x3F);
    }
    EXPECT_EQ(Ch, Cp437ToUnicode(static_cast<std::uint8_t>(Code))) << "code " << Code;
  }
}

}  // namespace
