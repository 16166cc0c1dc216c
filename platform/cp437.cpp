// Code page 437: the PC's 256 glyphs as Unicode, and a plain ASCII stand-in for each.
#include "platform/cp437.h"

#include <string>

namespace platform {

namespace {

struct Glyph {
  char32_t Unicode;  // what the PC shows for the byte
  char Ascii;        // printable ASCII that looks most like it
};

// clang-format off
constexpr Glyph Glyphs[256] = {
    {0x0020, ' '}, {0x263A, 'o'}, {0x263B, 'O'}, {0x2665, 'v'},  //   0  ☺☻♥
    {0x2666, '+'}, {0x2663, '*'}, {0x2660, '*'}, {0x2022, '.'},  //   4 ♦♣♠•
    {0x25D8, '#'}, {0x25CB, 'o'}, {0x25D9, '#'}, {0x2642, 'o'},  //   8 ◘○◙♂
    {0x2640, '+'}, {0x266A, 'd'}, {0x266B, 'd'}, {0x263C, '*'},  //  12 ♀♪♫☼
    {0x25BA, '>'}, {0x25C4, '<'}, {0x2195, '|'}, {0x203C, '!'},  //  16 ►◄↕‼
    {0x00B6, 'P'}, {0x00A7, 'S'}, {0x25AC, '-'}, {0x21A8, '|'},  //  20 ¶§▬↨
    {0x2191, '^'}, {0x2193, 'v'}, {0x2192, '>'}, {0x2190, '<'},  //  24 ↑↓→←
    {0x221F, 'L'}, {0x2194, '-'}, {0x25B2, '^'}, {0x25BC, 'v'},  //  28 ∟↔▲▼
    {0x0020, ' '}, {0x0021, '!'}, {0x0022, '"'}, {0x0023, '#'},  //  32  !"#
    {0x0024, '$'}, {0x0025, '%'}, {0x0026, '&'}, {0x0027, '\''},  //  36 $%&'
    {0x0028, '('}, {0x0029, ')'}, {0x002A, '*'}, {0x002B, '+'},  //  40 ()*+
    {0x002C, ','}, {0x002D, '-'}, {0x002E, '.'}, {0x002F, '/'},  //  44 ,-./
    {0x0030, '0'}, {0x0031, '1'}, {0x0032, '2'}, {0x0033, '3'},  //  48 0123
    {0x0034, '4'}, {0x0035, '5'}, {0x0036, '6'}, {0x0037, '7'},  //  52 4567
    {0x0038, '8'}, {0x0039, '9'}, {0x003A, ':'}, {0x003B, ';'},  //  56 89:;
    {0x003C, '<'}, {0x003D, '='}, {0x003E, '>'}, {0x003F, '?'},  //  60 <=>?
    {0x0040, '@'}, {0x0041, 'A'}, {0x0042, 'B'}, {0x0043, 'C'},  //  64 @ABC
    {0x0044, 'D'}, {0x0045, 'E'}, {0x0046, 'F'}, {0x0047, 'G'},  //  68 DEFG
    {0x0048, 'H'}, {0x0049, 'I'}, {0x004A, 'J'}, {0x004B, 'K'},  //  72 HIJK
    {0x004C, 'L'}, {0x004D, 'M'}, {0x004E, 'N'}, {0x004F, 'O'},  //  76 LMNO
    {0x0050, 'P'}, {0x0051, 'Q'}, {0x0052, 'R'}, {0x0053, 'S'},  //  80 PQRS
    {0x0054, 'T'}, {0x0055, 'U'}, {0x0056, 'V'}, {0x0057, 'W'},  //  84 TUVW
    {0x0058, 'X'}, {0x0059, 'Y'}, {0x005A, 'Z'}, {0x005B, '['},  //  88 XYZ[
    {0x005C, '\\'}, {0x005D, ']'}, {0x005E, '^'}, {0x005F, '_'},  //  92 \]^_
    {0x0060, '`'}, {0x0061, 'a'}, {0x0062, 'b'}, {0x0063, 'c'},  //  96 `abc
    {0x0064, 'd'}, {0x0065, 'e'}, {0x0066, 'f'}, {0x0067, 'g'},  // 100 defg
    {0x0068, 'h'}, {0x0069, 'i'}, {0x006A, 'j'}, {0x006B, 'k'},  // 104 hijk
    {0x006C, 'l'}, {0x006D, 'm'}, {0x006E, 'n'}, {0x006F, 'o'},  // 108 lmno
    {0x0070, 'p'}, {0x0071, 'q'}, {0x0072, 'r'}, {0x0073, 's'},  // 112 pqrs
    {0x0074, 't'}, {0x0075, 'u'}, {0x0076, 'v'}, {0x0077, 'w'},  // 116 tuvw
    {0x0078, 'x'}, {0x0079, 'y'}, {0x007A, 'z'}, {0x007B, '{'},  // 120 xyz{
    {0x007C, '|'}, {0x007D, '}'}, {0x007E, '~'}, {0x2302, '^'},  // 124 |}~⌂
    {0x00C7, 'C'}, {0x00FC, 'u'}, {0x00E9, 'e'}, {0x00E2, 'a'},  // 128 Çüéâ
    {0x00E4, 'a'}, {0x00E0, 'a'}, {0x00E5, 'a'}, {0x00E7, 'c'},  // 132 äàåç
    {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00E8, 'e'}, {0x00EF, 'i'},  // 136 êëèï
    {0x00EE, 'i'}, {0x00EC, 'i'}, {0x00C4, 'A'}, {0x00C5, 'A'},  // 140 îìÄÅ
    {0x00C9, 'E'}, {0x00E6, 'a'}, {0x00C6, 'A'}, {0x00F4, 'o'},  // 144 ÉæÆô
    {0x00F6, 'o'}, {0x00F2, 'o'}, {0x00FB, 'u'}, {0x00F9, 'u'},  // 148 öòûù
    {0x00FF, 'y'}, {0x00D6, 'O'}, {0x00DC, 'U'}, {0x00A2, 'c'},  // 152 ÿÖÜ¢
    {0x00A3, 'L'}, {0x00A5, 'Y'}, {0x20A7, 'P'}, {0x0192, 'f'},  // 156 £¥₧ƒ
    {0x00E1, 'a'}, {0x00ED, 'i'}, {0x00F3, 'o'}, {0x00FA, 'u'},  // 160 áíóú
    {0x00F1, 'n'}, {0x00D1, 'N'}, {0x00AA, 'a'}, {0x00BA, 'o'},  // 164 ñÑªº
    {0x00BF, '?'}, {0x2310, '-'}, {0x00AC, '-'}, {0x00BD, '/'},  // 168 ¿⌐¬½
    {0x00BC, '/'}, {0x00A1, '!'}, {0x00AB, '<'}, {0x00BB, '>'},  // 172 ¼¡«»
    {0x2591, ':'}, {0x2592, ':'}, {0x2593, ':'}, {0x2502, '|'},  // 176 ░▒▓│
    {0x2524, '+'}, {0x2561, '+'}, {0x2562, '+'}, {0x2556, '+'},  // 180 ┤╡╢╖
    {0x2555, '+'}, {0x2563, '+'}, {0x2551, '|'}, {0x2557, '+'},  // 184 ╕╣║╗
    {0x255D, '+'}, {0x255C, '+'}, {0x255B, '+'}, {0x2510, '+'},  // 188 ╝╜╛┐
    {0x2514, '+'}, {0x2534, '+'}, {0x252C, '+'}, {0x251C, '+'},  // 192 └┴┬├
    {0x2500, '-'}, {0x253C, '+'}, {0x255E, '+'}, {0x255F, '+'},  // 196 ─┼╞╟
    {0x255A, '+'}, {0x2554, '+'}, {0x2569, '+'}, {0x2566, '+'},  // 200 ╚╔╩╦
    {0x2560, '+'}, {0x2550, '='}, {0x256C, '+'}, {0x2567, '+'},  // 204 ╠═╬╧
    {0x2568, '+'}, {0x2564, '+'}, {0x2565, '+'}, {0x2559, '+'},  // 208 ╨╤╥╙
    {0x2558, '+'}, {0x2552, '+'}, {0x2553, '+'}, {0x256B, '+'},  // 212 ╘╒╓╫
    {0x256A, '+'}, {0x2518, '+'}, {0x250C, '+'}, {0x2588, '#'},  // 216 ╪┘┌█
    {0x2584, '#'}, {0x258C, '#'}, {0x2590, '#'}, {0x2580, '#'},  // 220 ▄▌▐▀
    {0x03B1, 'a'}, {0x00DF, 'B'}, {0x0393, 'G'}, {0x03C0, 'p'},  // 224 αßΓπ
    {0x03A3, 'S'}, {0x03C3, 's'}, {0x00B5, 'u'}, {0x03C4, 't'},  // 228 Σσµτ
    {0x03A6, 'F'}, {0x0398, 'O'}, {0x03A9, 'O'}, {0x03B4, 'd'},  // 232 ΦΘΩδ
    {0x221E, '8'}, {0x03C6, 'f'}, {0x03B5, 'e'}, {0x2229, 'n'},  // 236 ∞φε∩
    {0x2261, '='}, {0x00B1, '+'}, {0x2265, '>'}, {0x2264, '<'},  // 240 ≡±≥≤
    {0x2320, '|'}, {0x2321, '|'}, {0x00F7, '/'}, {0x2248, '~'},  // 244 ⌠⌡÷≈
    {0x00B0, 'o'}, {0x2219, '.'}, {0x00B7, '.'}, {0x221A, 'v'},  // 248 °∙·√
    {0x207F, 'n'}, {0x00B2, '2'}, {0x25A0, '#'}, {0x0020, ' '},  // 252 ⁿ²■ 
};
// clang-format on

// The glyphs a terminal's alternate character set can draw, each with the
// DEC graphics characters that draw it, the best first. That set has single
// lines only: double and mixed lines take the single line of their shape.
// It has no half blocks: the logo's halves take a whole cell, as the full
// block does (its solid block where listed, else its checkerboard), which
// keeps the letters readable, only bolder; its scan lines in their place
// break the letters apart.
struct DecGlyph {
  std::uint8_t Code;
  const char* Dec;
};
constexpr DecGlyph DecGraphics[] = {
    {0xC4, "q"},  {0xCD, "q"},                                             // ─ ═
    {0xB3, "x"},  {0xBA, "x"},                                             // │ ║
    {0xDA, "l"},  {0xC9, "l"},  {0xD5, "l"},  {0xD6, "l"},                 // ┌ ╔ ╒ ╓
    {0xBF, "k"},  {0xBB, "k"},  {0xB8, "k"},  {0xB7, "k"},                 // ┐ ╗ ╕ ╖
    {0xC0, "m"},  {0xC8, "m"},  {0xD4, "m"},  {0xD3, "m"},                 // └ ╚ ╘ ╙
    {0xD9, "j"},  {0xBC, "j"},  {0xBE, "j"},  {0xBD, "j"},                 // ┘ ╝ ╛ ╜
    {0xC3, "t"},  {0xCC, "t"},  {0xC6, "t"},  {0xC7, "t"},                 // ├ ╠ ╞ ╟
    {0xB4, "u"},  {0xB9, "u"},  {0xB5, "u"},  {0xB6, "u"},                 // ┤ ╣ ╡ ╢
    {0xC1, "v"},  {0xCA, "v"},  {0xCF, "v"},  {0xD0, "v"},                 // ┴ ╩ ╧ ╨
    {0xC2, "w"},  {0xCB, "w"},  {0xD1, "w"},  {0xD2, "w"},                 // ┬ ╦ ╤ ╥
    {0xC5, "n"},  {0xCE, "n"},  {0xD8, "n"},  {0xD7, "n"},                 // ┼ ╬ ╪ ╫
    {0xB0, "a"},  {0xB1, "a"},  {0xB2, "a"},                               // ░ ▒ ▓
    {0xDB, "0a"}, {0xDF, "0a"}, {0xDC, "0a"}, {0xDD, "0a"}, {0xDE, "0a"},  // █ ▀ ▄ ▌ ▐
    {0xFA, "~"},  {0xF9, "~"},                                             // · ∙
};

// Each glyph's UTF-8 bytes, worked out once: a frame appends them whole.
struct Utf8Glyph {
  char Bytes[3];
  std::uint8_t Length;
};
constexpr Utf8Glyph EncodeUtf8(char32_t U) {
  if (U < 0x80) return {{static_cast<char>(U), 0, 0}, 1};
  if (U < 0x800) {
    return {{static_cast<char>(0xC0 | (U >> 6)), static_cast<char>(0x80 | (U & 0x3F)), 0}, 2};
  }
  return {{static_cast<char>(0xE0 | (U >> 12)), static_cast<char>(0x80 | ((U >> 6) & 0x3F)),
           static_cast<char>(0x80 | (U & 0x3F))},
          3};
}
constexpr struct Utf8Table {
  Utf8Glyph Glyph[256];
  constexpr const Utf8Glyph& operator[](std::uint8_t Code) const { return Glyph[Code]; }
} Utf8Glyphs = [] {
  Utf8Table T{};
  for (int Code = 0; Code < 256; ++Code) T.Glyph[Code] = EncodeUtf8(Glyphs[Code].Unicode);
  return T;
}();

// The characters nearest to those code page 437 lacks, by ranges of code
// points: the Latin letters as the letter without its mark (Ł as L, Ø as O,
// ı as i, ſ as s), the typographic dashes and quotes as ASCII's. A blank
// where none comes near: a letter of two (Œ, ĳ, Þ as th) or another shape.
// Where code page 437 has the glyph itself, the glyph is typed instead.
struct NearRange {
  char32_t First;
  const char* Nearest;  // one character for each code point from First on
};
// clang-format off
constexpr NearRange NearestChars[] = {
    {0x00C0,
     "AAAAAA CEEEEIIIIDNOOOOO OUUUUY  "   // U+00C0 Latin-1
     "aaaaaa ceeeeiiiidnooooo ouuuuy y"   // U+00E0
     "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"   // U+0100 Latin Extended-A
     "GgGgHhHhIiIiIiIiIi  JjKk LlLlLlL"   // U+0120
     "lLlNnNnNn   OoOoOo  RrRrRrSsSsSs"   // U+0140
     "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"   // U+0160
     "bBBb   Cc DDd    FfG   IKkl  NnO"   // U+0180 Latin Extended-B
     "Oo  Pp     tTtTUu VYyZz         "   // U+01A0
     "             AaIiOoUuUuUuUuUu Aa"   // U+01C0
     "Aa  GgGgKkOoOo  j   Gg  NnAa  Oo"   // U+01E0
     "AaAaEeEeIiIiOoOoRrRrUuUuSsTt  Hh"   // U+0200
     "Nd  ZzAaEeOoOoOoOoYylntj  ACcLTs"   // U+0220
     "z  B  EeJj qRrYy"},                 // U+0240
    {0x1E00,
     "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFf"   // U+1E00 Latin Extended Additional
     "GgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"   // U+1E20
     "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRr"   // U+1E40
     "SsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"   // U+1E60
     "WwWwWwWwWwXxXxYyZzZzZzhtwya     "   // U+1E80
     "AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"   // U+1EA0
     "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOo"   // U+1EC0
     "OoOoUuUuUuUuUuUuUuYyYyYyYy    Yy"}, // U+1EE0
    {0x2010, "------  ''''\"\"\"\""},        // U+2010 dashes and quotes
};
// clang-format on

// Typed input writes byte 255 as the no-break space it stands for on the PC,
// although the screen shows it as a plain blank.
constexpr char32_t TypedBlank = 0x00A0;

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t Code) {
  return Glyphs[Code].Unicode;
}

char Cp437ToAscii(std::uint8_t Code) {
  return Glyphs[Code].Ascii;
}

int UnicodeToCp437(char32_t Ch) {
  // ASCII is typed as itself: only ⌂ and the upper half are looked up.
  if (Ch < 0x80) return -1;
  if (Ch == TypedBlank) return 255;
  if (Ch == Glyphs[127].Unicode) return 127;
  for (int Code = 128; Code < 256; ++Code) {
    if (Glyphs[Code].Unicode == Ch) return Code;
  }
  return -1;
}

int TypedCp437(char32_t Ch) {
  const int Own = UnicodeToCp437(Ch);
  if (Own > 0 || Ch < 0x80) return Own;
  for (const NearRange& R : NearestChars) {
    const std::size_t Count = std::char_traits<char>::length(R.Nearest);
    if (Ch < R.First || Ch - R.First >= Count) continue;
    const char Near = R.Nearest[Ch - R.First];
    return Near != ' ' ? static_cast<unsigned char>(Near) : -1;
  }
  return -1;
}

const char* Cp437ToDecGraphics(std::uint8_t Code) {
  for (const DecGlyph& G : DecGraphics) {
    if (G.Code == Code) return G.Dec;
  }
  return "";
}

void AppendUtf8Glyph(std::string& Out, std::uint8_t Code) {
  const Utf8Glyph& G = Utf8Glyphs[Code];
  Out.append(G.Bytes, G.Length);
}

}  // namespace platform
