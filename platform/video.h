// The PC's colour text screen buffer and its hardware cursor, as plain memory.
// Everything above writes here; the host brings it onto the real screen.
#pragma once
#include <cstdint>

namespace platform {

inline constexpr int ScreenCols = 80;
inline constexpr int ScreenRows = 25;
inline constexpr int VideoBytes = ScreenCols * ScreenRows * 2;

// 80 x 25 cells, row after row, each cell a character byte (code page 437)
// then an attribute byte (foreground bits 0-3, background bits 4-6, blink bit 7).
// Read-only here: cells change only through the writes below, which note
// what they changed.
extern const std::uint8_t (&VideoMemory)[VideoBytes];

// The columns [From, To) of one row; none when From >= To.
struct RowSpan {
  std::uint8_t From;
  std::uint8_t To;
};

// Per row, the cells whose bytes changed since ForgetChanges: the frame
// looks at these alone.
extern RowSpan Changed[ScreenRows];

// How many rows the whole screen moved up (ScrollScreenUp) since
// ForgetChanges, at most ScreenRows; the rows moved are in Changed too.
extern int ScrolledRows;

// The screen has been brought out as it stands.
void ForgetChanges();

// Hardware cursor position, 0-based like the BIOS keeps it.
extern int CursorX;
extern int CursorY;
// Cursor shape as the start and end scan line of the 16-line cell;
// a start line with bit 5 set hides the cursor.
extern std::uint8_t CursorStartLine;
extern std::uint8_t CursorEndLine;

inline constexpr std::uint8_t PowerOnAttribute = 0x07;  // light grey on black

// The screen as the machine starts: blanks in light grey on black, cursor at
// the top left as an underline.
void ResetVideo();

// Ignored when outside the 80 x 25 cells.
void SetCursorPosition(int X, int Y);
void SetCursorLines(std::uint8_t Start, std::uint8_t End);

inline std::uint8_t CellChar(int X, int Y) {
  return VideoMemory[2 * (Y * ScreenCols + X)];
}
inline std::uint8_t CellAttr(int X, int Y) {
  return VideoMemory[2 * (Y * ScreenCols + X) + 1];
}

// One cell; ignored when outside the screen.
void PutCell(int X, int Y, std::uint8_t Ch, std::uint8_t Attr);

// Count characters in one attribute from cell number Cell (Y * 80 + X) on,
// running on into the rows below; those that fall outside the screen are
// dropped, the rest still land.
void WriteCells(int Cell, const char* Text, int Count, std::uint8_t Attr);

// Every cell the same.
void FillScreen(std::uint8_t Ch, std::uint8_t Attr);

// Every row one up; the bottom row blanks in Attr.
void ScrollScreenUp(std::uint8_t Attr);

}  // namespace platform
