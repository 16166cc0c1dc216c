// Brings an 80 x 25 screen image onto a terminal, sending only what changed
// since the last frame (a front buffer of what the terminal shows).
#pragma once
#include <cstdint>
#include <string>

#include "platform/charset.h"
#include "platform/video.h"

namespace platform {

// ANSI colour number of PC colours 0-7: the PC counts blue as 1 and red as 4,
// ANSI the other way round (likewise cyan and brown).
inline constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text palette, for terminals with 24-bit colour.
inline constexpr std::uint32_t VgaRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct RenderOptions {
  // How the terminal shows each glyph.
  const Charset* Set;
  bool TrueColor;     // the exact VGA palette as 24-bit colour, else the 16 ANSI colours
  bool LinuxConsole;  // cursor shape through ESC [ ? N c instead of DECSCUSR
  bool Naive;         // redraw every cell at every frame (for comparison only)
  // What the terminal's entry promises. Colours: 16 (bright foregrounds as
  // SGR 90-97), 8 (bright foregrounds as bold plus the base colour) or 0 (no
  // colour-setting sequence at all; TrueColor is then ignored).
  int Colours = 16;
  bool Bce = true;  // erasing paints the pen's background, not the terminal's own
  // Rows the terminal shows: the image's first Rows rows (a window shorter
  // than the screen gets its rows gathered, see shownrows.h).
  int Rows = ScreenRows;
  // The entry's am and xenl: a glyph in the last column leaves the cursor
  // there until the next glyph, which lands at the start of the next row; a
  // carriage return or a cursor position before it stays on the row.
  bool Wraps = false;
  // The entry's ind is a line feed: on the terminal's bottom row it moves
  // every row up and brings a blank row in below.
  bool LineFeedScrolls = false;
  // The window has cells beyond the rows and columns drawn: no clear may
  // paint them in a colour of the screen's.
  bool Outside = false;
};

struct ScreenImage {
  std::uint8_t Cells[VideoBytes];
  int CursorX, CursorY;  // 0-based
  std::uint8_t CursorStartLine, CursorEndLine;
};

enum class CursorShape : std::int8_t { Unknown = -1, Hidden, Underline, Block };

// What the terminal is known to show.
struct RenderState {
  ScreenImage Front;
  // Cells a terminal without bce erased: they show its own background, which
  // no PC colour matches, so each must be drawn before it looks like anything.
  bool Unpainted[ScreenCols * ScreenRows];
  bool FrontValid;    // false: the next frame clears the terminal and draws all
  int PenAttr;        // attribute the terminal's pen holds, -1 unknown
  int TermX, TermY;   // where the terminal's cursor stands, -1 unknown
  CursorShape Shape;  // shape last sent
  // The last image as the terminal can show it, for terminals without colour.
  ScreenImage Shown;
};

// The next frame starts from a cleared terminal (start, resize, resume).
void ResetRender(RenderState& S);

CursorShape ShapeOf(std::uint8_t StartLine, std::uint8_t EndLine);

// Appends to Out the bytes that turn the terminal from S.Front into Back,
// cursor and shape included, and records the new state in S.
void RenderFrame(RenderState& S, const ScreenImage& Back, const RenderOptions& O, std::string& Out);

// The same bytes, looking only at the cells in Changed (one span per row):
// every other cell of Back must be as the last frame of S had it. Scrolled:
// how many rows the image moved up since that frame (ScrolledRows), which
// the terminal's own scroll may then move too; 0 where the terminal's rows
// are not the image's (a short window, a larger one).
void RenderFrame(RenderState& S, const ScreenImage& Back, const RowSpan* Changed, int Scrolled,
                 const RenderOptions& O, std::string& Out);

// Appends the bytes that give the terminal back its default pen, cursor
// visibility and shape, leaving the cursor where it stands; the cursor is
// shown only when S does not know it to be.
void RenderRestore(const RenderState& S, const RenderOptions& O, std::string& Out);

// The pieces of that restore, for the terminal host's signal handlers, which
// must have their bytes ready before any handler runs.
inline constexpr char PenDefault[] = "\x1b[m";
// The cursor shown again, in the terminal's default shape.
void AppendCursorBack(const RenderOptions& O, std::string& Out);

}  // namespace platform
