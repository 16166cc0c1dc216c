/*
 * Maps the 25 screen rows onto a window with fewer rows. ChooseShownRows picks the rows, leaving
 * out blank ones first and sliding a window over the text rows when those alone are too many.
 * GatherImage then builds the whole window image from that choice, and GatherChanges keeps it
 * current by copying changed cells only, so its View must already hold an image gathered with the
 * same rows. Nothing is kept here between calls: the caller passes the previous choice back in.
 */
#include "platform/shownrows.h"

#include <cstring>

namespace platform {

namespace {

constexpr int RowBytes = 2 * ScreenCols;

bool IsBlank(std::uint8_t Ch) {
  return Ch == 0 || Ch == 32 || Ch == 255;
}

// Nothing but blanks on one background: a row that shows nothing.
bool BlankRow(const ScreenImage& Img, int Y) {
  const std::uint8_t* Cell = Img.Cells + Y * RowBytes;
  // The first cell's background, bits 4 to 6 of its attribute, sets the colour the rest must
  // match; the foreground is ignored because a blank shows none.
  const int Bg = Cell[1] & 0x70;
  for (int X = 0; X < ScreenCols; ++X, Cell += 2) {
    if (!IsBlank(Cell[0]) || (Cell[1] & 0x70) != Bg) return false;
  }
  return true;
}

// The screen row the cursor shows on, -1 when it is hidden.
int CursorRow(const ScreenImage& Img) {
  if (ShapeOf(Img.CursorStartLine, Img.CursorEndLine) == CursorShape::Hidden) return -1;
  return Img.CursorY >= 0 && Img.CursorY < ScreenRows ? Img.CursorY : -1;
}

// Shown keeps every row but Drop of the blank ones, taken from the ends of
// the longest runs of them.
void DropBlankRows(const bool* Text, int Drop, bool* Shown) {
  int RunStart[ScreenRows], RunLength[ScreenRows];
  int Runs = 0;
  for (int Y = 0; Y < ScreenRows; ++Y) {
    Shown[Y] = true;
    if (Text[Y]) continue;
    if (Y == 0 || Text[Y - 1]) {
      RunStart[Runs] = Y;
      RunLength[Runs++] = 0;
    }
    ++RunLength[Runs - 1];
  }
  int Left[ScreenRows];
  std::memcpy(Left, RunLength, sizeof Left);
  // Needs Drop to be no more than the number of blank rows, or a length would go negative. Runs of
  // 4 and 3 with Drop 5 shrink to 3,3, then 2,3, 2,2, 1,2 and 1,1.
  for (; Drop > 0; --Drop) {
    int Longest = 0;
    for (int R = 1; R < Runs; ++R) {
      if (Left[R] > Left[Longest]) Longest = R;
    }
    --Left[Longest];
  }
  for (int R = 0; R < Runs; ++R) {
    for (int Y = RunStart[R] + Left[R]; Y < RunStart[R] + RunLength[R]; ++Y) Shown[Y] = false;
  }
}

// The window row that shows screen row Y, 0 when none does.
int WindowRowOf(const ShownRows& Shown, int Y) {
  for (int I = 0; I < Shown.Count; ++I) {
    if (Shown.Row[I] == Y) return I;
  }
  return 0;
}

}  // namespace

ShownRows EveryRow() {
  ShownRows All{};
  All.Count = ScreenRows;
  for (int Y = 0; Y < ScreenRows; ++Y) All.Row[Y] = static_cast<std::int8_t>(Y);
  return All;
}

bool SameRows(const ShownRows& A, const ShownRows& B) {
  // Counts are compared first, so entries past Count never matter.
  return A.Count == B.Count &&
         std::memcmp(A.Row, B.Row, static_cast<std::size_t>(A.Count) * sizeof A.Row[0]) == 0;
}

void ChooseShownRows(int WindowRows, const ScreenImage& Full, const ShownRows& Previous,
                     ShownRows& Out) {
  if (WindowRows >= ScreenRows) {
    Out = EveryRow();
    return;
  }
  const int Cursor = CursorRow(Full);
  bool Text[ScreenRows];
  int TextRows[ScreenRows];
  int Count = 0;
  int CursorAt = -1;  // of TextRows
  for (int Y = 0; Y < ScreenRows; ++Y) {
    Text[Y] = Y == Cursor || !BlankRow(Full, Y);
    if (!Text[Y]) continue;
    if (Y == Cursor) CursorAt = Count;
    TextRows[Count++] = Y;
  }
  Out = ShownRows{};
  if (Count <= WindowRows) {
    bool Shown[ScreenRows];
    // Count <= WindowRows means at least ScreenRows - WindowRows rows are blank, as DropBlankRows
    // requires.
    DropBlankRows(Text, ScreenRows - WindowRows, Shown);
    for (int Y = 0; Y < ScreenRows; ++Y) {
      if (Shown[Y]) Out.Row[Out.Count++] = static_cast<std::int8_t>(Y);
    }
    return;
  }
  // Too many rows of text: a run of them in a row, from where the last
  // window began unless the cursor has left it.
  int First = 0;
  if (Previous.Count > 0) {
    while (First < Count && TextRows[First] < Previous.Row[0]) ++First;
  }
  if (CursorAt >= 0 && CursorAt < First) First = CursorAt;
  // With 20 text rows, a window of 10, First 3 and the cursor at 15, First becomes 6 and the
  // cursor lands on the last window row.
  if (CursorAt >= First + WindowRows) First = CursorAt - WindowRows + 1;
  // First can equal Count when the old top lies below the remaining text; this keeps the reads
  // inside TextRows.
  if (First > Count - WindowRows) First = Count - WindowRows;
  for (int I = 0; I < WindowRows; ++I) {
    Out.Row[Out.Count++] = static_cast<std::int8_t>(TextRows[First + I]);
  }
}

void GatherImage(const ScreenImage& Full, const ShownRows& Shown, ScreenImage& View) {
  View = Full;
  for (int I = 0; I < Shown.Count; ++I) {
    std::memcpy(View.Cells + I * RowBytes, Full.Cells + Shown.Row[I] * RowBytes, RowBytes);
  }
  std::memset(View.Cells + Shown.Count * RowBytes, 0,
              static_cast<std::size_t>(ScreenRows - Shown.Count) * RowBytes);
  View.CursorY = WindowRowOf(Shown, Full.CursorY);
}

void GatherChanges(const ScreenImage& Full, const RowSpan* Changed, const ShownRows& Shown,
                   ScreenImage& View, RowSpan* ViewChanged) {
  for (int I = 0; I < ScreenRows; ++I) {
    // Window rows past Count get an empty span, so Shown.Row is not read there.
    const RowSpan R = I < Shown.Count ? Changed[Shown.Row[I]] : RowSpan{0, 0};
    ViewChanged[I] = R;
    if (R.From >= R.To) continue;
    std::memcpy(View.Cells + 2 * (I * ScreenCols + R.From),
                Full.Cells + 2 * (Shown.Row[I] * ScreenCols + R.From), 2 * (R.To - R.From));
  }
  View.CursorX = Full.CursorX;
  View.CursorY = WindowRowOf(Shown, Full.CursorY);
  View.CursorStartLine = Full.CursorStartLine;
  View.CursorEndLine = Full.CursorEndLine;
}

}  // namespace platform
