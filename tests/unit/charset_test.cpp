// Code page 437 in and out of the terminal's character set, with the sets
// taken from real locales as the program takes them.
#include "platform/charset.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

using platform::Charset;

constexpr const char* Latin1Locale = "en_US.ISO-8859-1";

// The set of Locale as the program finds it; fails the test when the locale
// is missing rather than passing without it.
::testing::AssertionResult FromLocale(const char* Locale, Charset& Set) {
  if (std::setlocale(LC_CTYPE, Locale) == nullptr) {
    return ::testing::AssertionFailure()
           << "locale " << Locale << " is not installed (scripts/setup.sh makes it: "
           << "localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1)";
  }
  platform::BuildCharset(Set, nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, "C");
  return ::testing::AssertionSuccess();
}

std::string Shown(const Charset& Set, int Code) {
  std::string Out;
  platform::AppendGlyph(Out, static_cast<std::uint8_t>(Code), Set);
  return Out;
}

struct ShownCase {
  int Code;
  std::string Bytes;
};
struct TypedCase {
  int Byte;
  int Code;  // 0: dropped; TypedRefused: dropped with a beep
};

constexpr int Refused = platform::TypedRefused;
struct LocaleCase {
  const char* Locale;
  bool Utf8;
  std::vector<ShownCase> ShownCases;
  std::vector<TypedCase> TypedCases;  // bytes past ASCII of a one-byte set
};

TEST(Charset, BothDirectionsInRealLocales) {
  const LocaleCase Cases[] = {
      {Latin1Locale,
       false,
       {// the glyphs Latin-1 has, as its own bytes
        {130, "\xE9"},
        {129, "\xFC"},
        {156, "\xA3"},
        {225, "\xDF"},
        {171, "\xBD"},
        {174, "\xAB"},
        {175, "\xBB"},
        {241, "\xB1"},
        {250, "\xB7"},
        {248, "\xB0"},
        {253, "\xB2"},
        {230, "\xB5"},
        {170, "\xAC"},
        {173, "\xA1"},
        {168, "\xBF"},
        {164, "\xF1"},
        {20, "\xB6"},
        {21, "\xA7"},
        // the others as ASCII stand-ins; blanks as spaces
        {219, "#"},
        {196, "-"},
        {201, "+"},
        {176, ":"},
        {1, "o"},
        {127, "^"},
        {224, "a"},
        {0, " "},
        {255, " "},
        {65, "A"}},
       {{0xE9, 130},
        {0xFC, 129},
        {0xA3, 156},
        {0xDF, 225},
        {0xA0, 255},
        {0xB5, 230},
        // letters code page 437 lacks as the nearest it has: Ã Ø õ
        {0xC3, 'A'},
        {0xD8, 'O'},
        {0xF5, 'o'},
        // nothing near: the pilcrow (not typed as 20), the section sign, ©
        {0xB6, Refused},
        {0xA7, Refused},
        {0xA9, Refused},
        // C1 controls are no keys
        {0x80, 0},
        {0x9B, 0}}},
      {"C",
       false,
       {{130, "e"}, {20, "P"}, {219, "#"}, {196, "-"}, {65, "A"}, {255, " "}},
       {{0xE9, Refused}, {0xA0, Refused}, {0xFF, Refused}, {0x80, 0}}},
      {"C.UTF-8",
       true,
       {{130, "\xC3\xA9"},
        {1, "\xE2\x98\xBA"},
        {127, "\xE2\x8C\x82"},
        {219, "\xE2\x96\x88"},
        {196, "\xE2\x94\x80"},
        {65, "A"},
        {0, " "},
        {255, " "}},
       {}},
  };
  for (const LocaleCase& C : Cases) {
    SCOPED_TRACE(C.Locale);
    Charset Set;
    ASSERT_TRUE(FromLocale(C.Locale, Set));
    EXPECT_EQ(Set.Utf8, C.Utf8);
    for (const ShownCase& S : C.ShownCases) {
      EXPECT_EQ(Shown(Set, S.Code), S.Bytes) << "code " << S.Code;
    }
    for (const TypedCase& T : C.TypedCases) {
      EXPECT_EQ(Set.Typed[T.Byte], T.Code) << "byte " << T.Byte;
    }
  }
}

// Over the whole table of a one-byte set: one printable byte per glyph, the
// glyph itself wherever the set has it, else the stand-in; a typed byte gives
// its glyph's code, which shows as that byte again, else the nearest letter,
// else a beep (but for the C1 controls).
TEST(Charset, WholeTablesAgreeWithTheGlyphs) {
  for (const char* Locale : {Latin1Locale, "C"}) {
    SCOPED_TRACE(Locale);
    Charset Set;
    ASSERT_TRUE(FromLocale(Locale, Set));
    const bool Latin1 = Locale == Latin1Locale;
    for (int Code = 0; Code < 256; ++Code) {
      const char32_t Glyph = platform::Cp437ToUnicode(static_cast<std::uint8_t>(Code));
      const bool InSet = Latin1 ? Glyph <= 0xFF : Glyph < 0x7F;
      const std::uint8_t Want =
          InSet
              ? static_cast<std::uint8_t>(Glyph)
              : static_cast<std::uint8_t>(platform::Cp437ToAscii(static_cast<std::uint8_t>(Code)));
      EXPECT_EQ(Set.Shown[Code], Want) << "code " << Code;
    }
    for (int Byte = 0x80; Byte < 256; ++Byte) {
      // In Latin-1 a byte is its own code point.
      const int Want = Latin1 ? platform::TypedCp437(static_cast<char32_t>(Byte)) : -1;
      EXPECT_EQ(Set.Typed[Byte], Want > 0 ? Want : Byte >= 0xA0 ? Refused : 0) << "byte " << Byte;
      if (Set.Typed[Byte] >= 0x80 && Set.Typed[Byte] != 255) {
        EXPECT_EQ(Set.Shown[Set.Typed[Byte]], Byte) << "byte " << Byte;
      }
    }
  }
}

// Sets no locale here uses, straight from iconv: a multibyte set other than
// UTF-8 falls back to ASCII (its terminals draw many of these glyphs two cells
// wide), another one-byte set gets its own glyphs, and an unknown set is ASCII.
TEST(Charset, OtherSets) {
  struct Case {
    const char* Codeset;
    std::vector<ShownCase> ShownCases;
    std::vector<TypedCase> TypedCases;
  };
  const Case Cases[] = {
      // Each byte of a character beeps: the first as one cut short.
      {"EUC-JP", {{130, "e"}, {196, "-"}, {224, "a"}}, {{0xA4, Refused}, {0x8F, Refused}}},
      {"GB18030",
       {{130, "e"}, {196, "-"}, {219, "#"}},
       {{0x81, platform::TypedLead}, {0xA8, platform::TypedLead}, {0x80, 0}, {0xFF, Refused}}},
      {"KOI8-R",
       {{196, "\x80"}, {219, "\x8D"}, {130, "e"}},
       {{0x80, 196}, {0x8D, 219}, {0xC1, Refused}}},
      // Ł ł ő as the nearest letters, é its own, ¤ nothing near
      {"ISO-8859-2",
       {{130, "\xE9"}, {129, "\xFC"}, {219, "#"}},
       {{0xA3, 'L'}, {0xB3, 'l'}, {0xF5, 'o'}, {0xE9, 130}, {0xA4, Refused}, {0x80, 0}}},
      {"NO-SUCH-SET", {{130, "e"}, {219, "#"}}, {{0xE9, Refused}, {0x9B, 0}}},
      {"", {{130, "e"}}, {{0xE9, Refused}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Codeset);
    Charset Set;
    platform::BuildCharset(Set, C.Codeset);
    EXPECT_FALSE(Set.Utf8);
    for (const ShownCase& S : C.ShownCases) {
      EXPECT_EQ(Shown(Set, S.Code), S.Bytes) << "code " << S.Code;
    }
    for (const TypedCase& T : C.TypedCases) {
      EXPECT_EQ(Set.Typed[T.Byte], T.Code) << "byte " << T.Byte;
    }
  }
  Charset Set;
  platform::BuildCharset(Set, nullptr);
  EXPECT_FALSE(Set.Utf8);
  EXPECT_EQ(Shown(Set, 130), "e");
}

}  // namespace

namespace {

constexpr char XtermAcsc[] = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr char ScreenAcsc[] = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

std::string Glyphs(const Charset& Set, std::initializer_list<int> Codes) {
  std::string Out;
  for (int Code : Codes) platform::AppendGlyph(Out, static_cast<std::uint8_t>(Code), Set);
  return Out;
}

// Lines and blocks a one-byte set lacks go through the terminal's alternate
// set, switched only around them; a run of them is switched once. What the
// set has of its own (Latin-1's middle dot) stays its own.
TEST(AlternateSet, LinesAndBlocksTheSetLacks) {
  const struct {
    const char* Name;
    const char* Locale;
    const char* Acsc;
    const char* On;
    const char* Off;
    std::initializer_list<int> Codes;
    std::string Out;
  } Cases[] = {
      {"C: line, double line, corners, dot",
       "C",
       XtermAcsc,
       "\x1b(0",
       "\x1b(B",
       {0xC4, 0xCD, 0xC9, 0xBF, 0xFA},
       "\x1b(0qqlk~\x1b(B"},
      {"C: switched only around them",
       "C",
       XtermAcsc,
       "\x1b(0",
       "\x1b(B",
       {'a', 0xB3, 'b', 0xB1},
       "a\x1b(0x\x1b(Bb\x1b(0a\x1b(B"},
      {"C: no block listed (xterm), the checkerboard",
       "C",
       XtermAcsc,
       "\x1b(0",
       "\x1b(B",
       {0xDB, 0xDF, 0xDC},
       "\x1b(0aaa\x1b(B"},
      {"C: the block where listed, SO and SI",
       "C",
       ScreenAcsc,
       "\x0e",
       "\x0f",
       {0xDB, 0xDC, 0xB0},
       "\x0e"
       "00a\x0f"},
      {"C: padding left out", "C", XtermAcsc, "\x1b(0$<2>", "\x1b(B$<4/>", {0xC4}, "\x1b(0q\x1b(B"},
      {"Latin-1: its own middle dot",
       Latin1Locale,
       XtermAcsc,
       "\x1b(0",
       "\x1b(B",
       {0xFA, 0xC4},
       "\xB7\x1b(0q\x1b(B"},
      {"UTF-8: never", "C.UTF-8", XtermAcsc, "\x1b(0", "\x1b(B", {0xC4}, "\xE2\x94\x80"},
      {"no switch back: none", "C", XtermAcsc, "\x1b(0", "", {0xC4}, "-"},
      {"no acsc: none", "C", "", "\x1b(0", "\x1b(B", {0xC4}, "-"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Charset Set;
    ASSERT_TRUE(FromLocale(C.Locale, Set));
    platform::UseAlternateSet(Set, C.Acsc, C.On, C.Off);
    EXPECT_EQ(Glyphs(Set, C.Codes), C.Out);
  }
}

}  // namespace
