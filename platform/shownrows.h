// Which rows of the 80 x 25 screen a window of another height shows, and the
// image as that window shows it: the renderer draws window rows, the program
// writes screen rows, and this is the one mapping between them.
#pragma once
#include <cstdint>

#include "platform/render.h"
#include "platform/video.h"

namespace platform {

// The smallest window that shows the form; a smaller one shows a notice.
inline constexpr int MinWindowCols = ScreenCols;
inline constexpr int MinWindowRows = 10;

// Window row I shows screen row Row[I], for I below Count; the rows keep
// their order.
struct ShownRows {
  int Count;
  std::int8_t Row[ScreenRows];
};

// Every row in its place: what a window of 25 rows or more shows.
ShownRows EveryRow();

bool SameRows(const ShownRows& A, const ShownRows& B);

// The rows a window of WindowRows (MinWindowRows or more) shows of Full. Rows
// without text are left out first, one at a time from the end of the longest
// run of them (the topmost of equal runs), so that paragraphs keep a blank
// row between them while there is room. The cursor's row counts as text.
// Where even the rows with text do not fit, the window shows as many of them
// in a row, holding the cursor: where Previous (the rows shown before; Count
// 0 for none) began, moved only as far as the cursor makes it.
void ChooseShownRows(int WindowRows, const ScreenImage& Full, const ShownRows& Previous,
                     ShownRows& Out);

// View gets the rows of Full that Shown names at the window rows that show
// them, the cursor with its row.
void GatherImage(const ScreenImage& Full, const ShownRows& Shown, ScreenImage& View);

// The same for the cells in Changed (one span per screen row) alone, into a
// View that holds Full gathered by Shown as it was before they changed;
// ViewChanged gets their spans as window rows.
void GatherChanges(const ScreenImage& Full, const RowSpan* Changed, const ShownRows& Shown,
                   ScreenImage& View, RowSpan* ViewChanged);

}  // namespace platform
