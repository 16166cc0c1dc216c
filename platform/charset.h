// The terminal's character set, from the locale: how each code page 437 glyph
// is shown there, and which code each byte typed there stands for.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct Charset {
  bool Utf8;  // every glyph shown, and typed characters read, as UTF-8
  // Otherwise one byte per character. A multibyte set other than UTF-8 gets
  // ASCII stand-ins and takes ASCII only: its terminals draw many of these
  // glyphs two cells wide, and no single byte of it is one.
  std::uint8_t Shown[256];  // the byte that shows each code, else its ASCII stand-in
  // The code of each byte typed (the nearest letter where code page 437 lacks
  // the character); 0: no character, the byte is dropped.
  std::uint8_t Typed[256];
  // Lines and blocks the set lacks, drawn through the terminal's alternate
  // character set: the byte that shows each code there (0: not drawn so),
  // and the strings that switch to that set and back (empty: none used).
  std::uint8_t Alternate[256];
  char AlternateOn[24];
  char AlternateOff[24];
};

// Typed code of a byte that begins a multibyte character whose next byte may
// look like ASCII (GBK, Big5, GB18030): the character is dropped whole.
inline constexpr std::uint8_t TypedLead = 1;
// Typed code of a character that code page 437 has nothing near: dropped as
// a key that cannot be typed, with a beep.
inline constexpr std::uint8_t TypedRefused = 2;

// Builds the tables for the set nl_langinfo(CODESET) names, through iconv. A
// set iconv does not know (or none) is treated as ASCII.
void BuildCharset(Charset& Set, const char* Codeset);

// Draws the glyphs of Set that it lacks and the terminal's alternate
// character set has (Acsc lists it as pairs: the DEC graphics character, then
// the byte that shows it) through that set, switched by On and Off. Not for
// UTF-8, whose terminals have every glyph (and PuTTY in UTF-8 would show the
// letters of the switched set), nor where any of the three is missing or
// either switch does not fit.
void UseAlternateSet(Charset& Set, const char* Acsc, const char* On, const char* Off);

// Appends the glyph of Code as the set shows it. A glyph of the alternate
// set switches to it and back; right after another such glyph it only
// extends that one's switch, so a run of them costs one switch.
void AppendGlyph(std::string& Out, std::uint8_t Code, const Charset& Set);

}  // namespace platform
