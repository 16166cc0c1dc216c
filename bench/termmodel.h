// A small model of an 80 x 25 terminal that follows what a program writes to
// it, so the benchmark can tell what is on the screen and what drawing that
// screen has to cost at least.
//
// Strict mode accepts only what the program's own renderer is meant to send
// and notes the first thing it cannot follow; lenient mode follows the usual
// xterm sequences of curses-style programs and ignores the rest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

inline constexpr int TermCols = 80;
inline constexpr int TermRows = 25;

// Colours: -1 the terminal's default, 0-255 palette entries, RgbTag | 0xRRGGBB.
inline constexpr int DefaultColour = -1;
inline constexpr int RgbTag = 0x1000000;

// SGR renditions kept per cell.
inline constexpr std::uint8_t Bold = 1;
inline constexpr std::uint8_t Blink = 2;
inline constexpr std::uint8_t Reverse = 4;
inline constexpr std::uint8_t Underlined = 8;

struct TermCell {
  char32_t Ch;
  int Fg, Bg;
  std::uint8_t Flags;
};

struct Terminal {
  TermCell Cells[TermRows][TermCols];
  int X, Y;  // 0-based
  bool WrapPending;
  int Fg, Bg;
  std::uint8_t Flags;
  bool CursorVisible;
  int Top, Bottom;  // scrolling region, 0-based, inclusive
  int SavedX, SavedY;
  bool G0Graphics, G1Graphics, ShiftedOut;  // DEC line drawing in G0 / G1, SO in force
  bool Strict;
  std::string Pending;  // an incomplete sequence at the end of the last chunk
  std::string Fault;    // strict mode: the first thing it could not follow
};

// A freshly opened terminal: blank, default colours, cursor at the top left.
void ResetTerminal(Terminal& T, bool Strict);

// Follows Bytes; a sequence cut at the end is completed by the next call.
void FeedTerminal(Terminal& T, std::string_view Bytes);

// Same characters and renditions in every cell (the cursor is not compared).
bool SameScreen(const Terminal& A, const Terminal& B);

// Row 1-25 as UTF-8, trailing blanks cut.
std::string TermRowText(const Terminal& T, int Row);

// Whether Text stands anywhere on the screen.
bool ScreenShows(const Terminal& T, std::string_view Text);

// The fewest bytes that could draw this screen on a cleared terminal, counted
// as: the UTF-8 glyph of every non-blank cell, one cursor position (CUP) for
// each run of non-blank cells on a row, one SGR for each change of colour from
// one non-blank cell to the next along the rows, and one clear (ED 2).
std::size_t FloorBytes(const Terminal& T);

// The same with each gap between two runs on a row crossed at its cheapest:
// a cursor position, a cursor-forward (CUF) or the blanks written out.
std::size_t TightFloorBytes(const Terminal& T);

// Bytes of the parts of that floor, for a test or a report.
std::size_t CupBytes(int X, int Y);  // 0-based cell
std::size_t CufBytes(int N);
std::size_t SgrBytes(const TermCell* From, const TermCell& To);  // From null: nothing known
std::size_t Utf8Bytes(char32_t Ch);

}  // namespace bench
