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
extern std::uint8_t VideoMemory[VideoBytes];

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

inline std::uint8_t& CellChar(int X, int Y) {
  return VideoMemory[2 * (Y * ScreenCols + X)];
}
inline std::uint8_t& CellAttr(int X, int Y) {
  return VideoMemory[2 * (Y * ScreenCols + X) + 1];
}

}  // namespace platform
