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
  std::uint8_t Typed[256];  // the code of each byte typed; 0: none, the byte is dropped
};

// Typed code of a byte that begins a multibyte character whose next byte may
// look like ASCII (GBK, Big5, GB18030): the character is dropped whole.
inline constexpr std::uint8_t TypedLead = 1;

// Builds the tables for the set nl_langinfo(CODESET) names, through iconv. A
// set iconv does not know (or none) is treated as ASCII.
void BuildCharset(Charset& Set, const char* Codeset);

// Appends the glyph of Code as the set shows it.
void AppendGlyph(std::string& Out, std::uint8_t Code, const Charset& Set);

}  // namespace platform
