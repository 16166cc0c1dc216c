// Code page 437: the PC's 256 glyphs, to Unicode and to a plain ASCII stand-in.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The glyph the PC shows for a byte (0, 32 and 255 show as a blank).
char32_t Cp437ToUnicode(std::uint8_t Code);
// A printable ASCII character that looks most like it, for a terminal whose
// character set lacks the glyph.
char Cp437ToAscii(std::uint8_t Code);
// The code typing this character gives: the byte 127-255 whose glyph it is,
// or -1. ASCII is typed as itself, and the glyphs of 1-31 (which would be
// control keys) give -1 too.
int UnicodeToCp437(char32_t Ch);
// The code a character typed past ASCII gives: its own glyph's where code
// page 437 has it, else the one character nearest to it (a Latin letter
// without its mark: Ł as L, ő as o, Á as A; a typographic quote or dash as
// ' " -), else -1: nothing of one character comes near € or Œ.
int TypedCp437(char32_t Ch);

// The DEC special graphics characters (terminfo's acsc names them so) that
// draw Code, the best first: its lines and corners for single and double
// lines, its checkerboard for the shades, its solid block ('0') or else the
// checkerboard for the blocks, its bullet for the dots; "" when none does.
const char* Cp437ToDecGraphics(std::uint8_t Code);

// Appends the glyph of Code as UTF-8.
void AppendUtf8Glyph(std::string& Out, std::uint8_t Code);

}  // namespace platform
