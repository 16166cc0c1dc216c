// The rows of the screen a shorter window shows.
#include "platform/shownrows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ScreenCols;
using platform::ScreenImage;
using platform::ScreenRows;
using platform::ShownRows;

// A screen drawn from 25 marks, one a row: 'T' text, '.' blank, 'C' the
// cursor on a blank row, 'c' on a row of text; no 'C' or 'c': hidden.
ScreenImage Screen(const std::string& Marks) {
  ScreenImage Img{};
  Img.CursorStartLine = 0x20;
  Img.CursorEndLine = 0x20;
  for (int Y = 0; Y < ScreenRows; ++Y) {
    for (int X = 0; X < ScreenCols; ++X) {
      Img.Cells[2 * (Y * ScreenCols + X)] = ' ';
      Img.Cells[2 * (Y * ScreenCols + X) + 1] = 0x1F;
    }
    const char M = Marks[static_cast<std::size_t>(Y)];
    if (M == 'T' || M == 'c') Img.Cells[2 * (Y * ScreenCols + 5)] = 'x';
    if (M == 'C' || M == 'c') {
      Img.CursorX = 7;
      Img.CursorY = Y;
      Img.CursorStartLine = 13;
      Img.CursorEndLine = 14;
    }
  }
  return Img;
}

// The rows shown, as marks: 'x' shown, '-' left out.
std::string Marked(const ShownRows& R) {
  std::string Out(ScreenRows, '-');
  for (int I = 0; I < R.Count; ++I) Out[static_cast<std::size_t>(R.Row[I])] = 'x';
  return Out;
}

struct Case {
  const char* Name;
  int Rows;
  const char* Screen;
  const char* Shown;
};

// A window with room for every row of text: blank rows go, from the ends of
// the longest runs first, the topmost of equal runs first.
TEST(ChooseShownRows, LeavesOutBlankRowsFromTheLongestRuns) {
  const Case Cases[] = {
      // The first screen of questions, complete: 24 rows leave out row 1, as
      // they always did.
      {"first row", 24, ".T.TTTTTTTTTTTTTTTTTTTTTc", "-xxxxxxxxxxxxxxxxxxxxxxxx"},
      {"the longest run", 24, "..TTTTTTTTT..T........T.c", "xxxxxxxxxxxxxxxxxxxxx-xxx"},
      {"runs evened out", 16, "..TTTTTTTTT..T........T.c", "x-xxxxxxxxxx-xx-------xxx"},
      {"every blank row", 12, "..TTTTTTTTT..T........T.c", "--xxxxxxxxx--x--------x-x"},
      {"equal runs: the top one", 23, "T..T..T..TTTTTTTTTTTTTTTc", "xx-xx-xxxxxxxxxxxxxxxxxxx"},
      {"the cursor's blank row", 11, "C...TTTTTTTTT............", "x---xxxxxxxxxx-----------"},
      {"a hidden cursor", 10, "....TTTTTTTTT............", "----xxxxxxxxxx-----------"},
      {"a full window", 25, ".........................", "xxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"a taller window", 30, "C........................", "xxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case& C : Cases) {
    ShownRows R;
    platform::ChooseShownRows(C.Rows, Screen(C.Screen), ShownRows{}, R);
    EXPECT_EQ(Marked(R), C.Shown) << C.Name;
    EXPECT_EQ(R.Count, C.Rows < ScreenRows ? C.Rows : ScreenRows) << C.Name;
  }
}

// Fewer window rows than rows of text: as many of those in a row, holding
// the cursor, moved only when it would leave them, and only as far.
TEST(ChooseShownRows, ShortWindowMovesOnlyWithTheCursor) {
  struct Step {
    int CursorRow;  // -1: hidden
    int First;      // the first row shown
  };
  const Step Steps[] = {{0, 0}, {11, 0}, {12, 1}, {19, 8}, {15, 8}, {8, 8},
                        {3, 3}, {-1, 3}, {21, 9}, {14, 8}, {0, 0}};
  ShownRows Last{};
  for (const Step& S : Steps) {
    std::string Marks = "TTTTTTTTTTTTTTTTTTTT.....";
    if (S.CursorRow >= 0)
      Marks[static_cast<std::size_t>(S.CursorRow)] =
          Marks[static_cast<std::size_t>(S.CursorRow)] == 'T' ? 'c' : 'C';
    ShownRows R;
    platform::ChooseShownRows(12, Screen(Marks), Last, R);
    ASSERT_EQ(R.Count, 12) << "cursor on row " << S.CursorRow;
    EXPECT_EQ(R.Row[0], S.First) << "cursor on row " << S.CursorRow;
    // Rows of text only, in order, the blank row of the cursor among them.
    for (int I = 1; I < R.Count; ++I) {
      EXPECT_GT(R.Row[I], R.Row[I - 1]);
      EXPECT_TRUE(R.Row[I] < 20 || R.Row[I] == S.CursorRow) << int(R.Row[I]);
    }
    Last = R;
  }
}

// The window shows the rows it names, the cursor on its own row; changes
// reach the rows that show them.
TEST(GatherImage, PutsEachShownRowOnItsWindowRow) {
  ScreenImage Full = Screen("TTTTTTTTTTTTTTTTTTTTTTTTc");
  for (int Y = 0; Y < ScreenRows; ++Y)
    Full.Cells[2 * (Y * ScreenCols)] = static_cast<std::uint8_t>('A' + Y);
  ShownRows R{};
  const int Rows[] = {1, 4, 5, 9, 13, 17, 18, 19, 20, 21, 22, 24};
  for (int Y : Rows) R.Row[R.Count++] = static_cast<std::int8_t>(Y);
  ScreenImage View;
  platform::GatherImage(Full, R, View);
  for (int I = 0; I < R.Count; ++I) EXPECT_EQ(View.Cells[2 * I * ScreenCols], 'A' + Rows[I]);
  EXPECT_EQ(View.CursorY, 11);
  EXPECT_EQ(View.CursorX, 7);

  platform::RowSpan Changed[ScreenRows] = {};
  Full.Cells[2 * (13 * ScreenCols + 40)] = '!';
  Changed[13] = {40, 41};
  Full.Cells[2 * (14 * ScreenCols + 3)] = '?';  // not shown
  Changed[14] = {3, 4};
  platform::RowSpan ViewChanged[ScreenRows];
  platform::GatherChanges(Full, Changed, R, View, ViewChanged);
  EXPECT_EQ(View.Cells[2 * (4 * ScreenCols + 40)], '!');
  for (int I = 0; I < ScreenRows; ++I) {
    const bool Spans = ViewChanged[I].From < ViewChanged[I].To;
    EXPECT_EQ(Spans, I == 4) << "window row " << I;
  }
}

}  // namespace
