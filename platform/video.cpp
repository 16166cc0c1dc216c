/*
 * Keeps the text screen in one byte array and records, per row, a single column span covering what
 * was altered since the last ForgetChanges. PutCell, WriteCells and FillScreen compare before
 * storing, so rewriting identical content marks nothing, while ScrollScreenUp marks every row
 * without comparing. A reader of Changed and ScrolledRows calls ForgetChanges once done, otherwise
 * the spans only widen and the scroll count climbs.
 */
#include "platform/video.h"

#include <cstring>

namespace platform {

namespace {

std::uint8_t Cells[VideoBytes];

constexpr RowSpan NoChange = {ScreenCols, 0};

void NoteChanged(int Y, int From, int To) {
  RowSpan& R = Changed[Y];
  // An empty span is replaced, not widened: from a zeroed {0, 0}, a change at column 40 would
  // otherwise be noted as 0 to 41.
  if (R.From >= R.To) {
    R = {static_cast<std::uint8_t>(From), static_cast<std::uint8_t>(To)};
    return;
  }
  // Separate changes merge: columns 5 and 70 give [5, 71), untouched cells between included.
  if (From < R.From) R.From = static_cast<std::uint8_t>(From);
  if (To > R.To) R.To = static_cast<std::uint8_t>(To);
}

void NoteAllChanged() {
  for (RowSpan& R : Changed) R = {0, ScreenCols};
}

}  // namespace

const std::uint8_t (&VideoMemory)[VideoBytes] = Cells;
RowSpan Changed[ScreenRows];
int ScrolledRows;
int CursorX;
int CursorY;
std::uint8_t CursorStartLine;
std::uint8_t CursorEndLine;

void ForgetChanges() {
  for (RowSpan& R : Changed) R = NoChange;
  ScrolledRows = 0;
}

void ResetVideo() {
  FillScreen(' ', PowerOnAttribute);
  // Whatever the terminal showed before, the first frame looks at everything.
  NoteAllChanged();
  ScrolledRows = 0;
  CursorX = 0;
  CursorY = 0;
  CursorStartLine = 13;
  CursorEndLine = 14;
}

void SetCursorPosition(int X, int Y) {
  if (X < 0 || X >= ScreenCols || Y < 0 || Y >= ScreenRows) return;
  CursorX = X;
  CursorY = Y;
}

void SetCursorLines(std::uint8_t Start, std::uint8_t End) {
  CursorStartLine = Start;
  CursorEndLine = End;
}

void PutCell(int X, int Y, std::uint8_t Ch, std::uint8_t Attr) {
  if (X < 0 || X >= ScreenCols || Y < 0 || Y >= ScreenRows) return;
  std::uint8_t* Cell = Cells + 2 * (Y * ScreenCols + X);
  if (Cell[0] == Ch && Cell[1] == Attr) return;
  Cell[0] = Ch;
  Cell[1] = Attr;
  NoteChanged(Y, X, X + 1);
}

void WriteCells(int Cell, const char* Text, int Count, std::uint8_t Attr) {
  constexpr int CellCount = ScreenCols * ScreenRows;
  // Cell -3 with Count 5 skips three characters and writes the last two from cell 0.
  if (Cell < 0) {
    if (Count <= -Cell) return;
    Text -= Cell;
    Count += Cell;
    Cell = 0;
  }
  // A start past the last cell makes Count zero or negative, so the loop never runs.
  if (Count > CellCount - Cell) Count = CellCount - Cell;
  // Row by row, noting from the first to the last cell that really changed.
  while (Count > 0) {
    int Y = Cell / ScreenCols;
    int X = Cell % ScreenCols;
    int N = ScreenCols - X < Count ? ScreenCols - X : Count;
    int First = -1;
    int Last = -1;
    std::uint8_t* At = Cells + 2 * Cell;
    for (int K = 0; K < N; ++K, At += 2) {
      auto Ch = static_cast<std::uint8_t>(Text[K]);
      if (At[0] == Ch && At[1] == Attr) continue;
      At[0] = Ch;
      At[1] = Attr;
      if (First < 0) First = K;
      Last = K;
    }
    if (First >= 0) NoteChanged(Y, X + First, X + Last + 1);
    Text += N;
    Count -= N;
    Cell += N;
  }
}

void FillScreen(std::uint8_t Ch, std::uint8_t Attr) {
  constexpr int RowBytes = 2 * ScreenCols;
  std::uint8_t Pattern[RowBytes];
  for (int X = 0; X < ScreenCols; ++X) {
    Pattern[2 * X] = Ch;
    Pattern[2 * X + 1] = Attr;
  }
  // Whole rows at a time: a row already filled is passed over, any other
  // written whole and noted from its first to its last cell that differed.
  for (int Y = 0; Y < ScreenRows; ++Y) {
    std::uint8_t* Row = Cells + Y * RowBytes;
    if (std::memcmp(Row, Pattern, RowBytes) == 0) continue;
    // The memcmp found a difference, so both scans stop inside the row without a bounds check.
    // They need the old bytes and must precede the memcpy.
    int First = 0;
    while (Row[2 * First] == Ch && Row[2 * First + 1] == Attr) ++First;
    int Last = ScreenCols - 1;
    while (Row[2 * Last] == Ch && Row[2 * Last + 1] == Attr) --Last;
    std::memcpy(Row, Pattern, RowBytes);
    NoteChanged(Y, First, Last + 1);
  }
}

void ScrollScreenUp(std::uint8_t Attr) {
  constexpr int RowBytes = 2 * ScreenCols;
  // Source and destination overlap, hence memmove.
  std::memmove(Cells, Cells + RowBytes, VideoBytes - RowBytes);
  std::uint8_t* Bottom = Cells + VideoBytes - RowBytes;
  for (int X = 0; X < ScreenCols; ++X) {
    Bottom[2 * X] = ' ';
    Bottom[2 * X + 1] = Attr;
  }
  NoteAllChanged();
  // After 25 scrolls no earlier row is left, so the count stops there.
  if (ScrolledRows < ScreenRows) ++ScrolledRows;
}

}  // namespace platform
