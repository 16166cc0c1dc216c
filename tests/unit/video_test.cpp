// The screen buffer's writes and the record they keep of what they changed,
// which is all a frame looks at.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::ScreenCols;
using platform::ScreenRows;

// One row's changed stretch, with columns counted from 0 and To exclusive: a write to row 3,
// column 5 alone is {3, 5, 6}.
struct Span {
  int Row, From, To;
  bool operator==(const Span&) const = default;
};

// Collects the record in ascending row order, at most one span per row. A row whose From is not
// below To counts as unchanged and is left out.
std::vector<Span> ChangedSpans() {
  std::vector<Span> Got;
  for (int Y = 0; Y < ScreenRows; ++Y) {
    const platform::RowSpan& R = platform::Changed[Y];
    if (R.From < R.To) Got.push_back({Y, R.From, R.To});
  }
  return Got;
}

// The tests compare these strings instead of the vectors, so a failure prints rows and columns in
// readable form.
std::string Show(const std::vector<Span>& Spans) {
  std::string S;
  for (const Span& P : Spans) {
    S += "row " + std::to_string(P.Row) + " [" + std::to_string(P.From) + ", " +
         std::to_string(P.To) + ") ";
  }
  return S.empty() ? "none" : S;
}

// An unchanged row needs no test of its own: with From not below To, no X can satisfy both
// conditions.
bool InSpans(int X, int Y) {
  const platform::RowSpan& R = platform::Changed[Y];
  return X >= R.From && X < R.To;
}

// Cell counts across rows, row * ScreenCols + column, and may lie off the screen: with 80 columns,
// ScreenCols * 5 - 2 is row 4, column 78.
void Write(int Cell, const std::string& Text, std::uint8_t Attr) {
  platform::WriteCells(Cell, Text.data(), static_cast<int>(Text.size()), Attr);
}

// Also what a scroll must record, even though only row 1 held text before it.
std::vector<Span> AllRows() {
  std::vector<Span> All;
  for (int Y = 0; Y < ScreenRows; ++Y) All.push_back({Y, 0, ScreenCols});
  return All;
}

TEST(Video, WritesRecordExactlyTheCellsTheyChanged) {
  struct Case {
    const char* Name;
    std::function<void()> Write;
    std::vector<Span> Want;
  };
  // The expected spans depend on the screen the loop below prepares: blanks in 0x1F with "xyz" in
  // row 1. Clearing in the same colour therefore changes only columns 1 to 3.
  const Case Cases[] = {
      {"one cell", [] { platform::PutCell(5, 3, 'A', 0x1F); }, {{3, 5, 6}}},
      {"the same bytes again", [] { platform::PutCell(1, 1, 'x', 0x1F); }, {}},
      {"a new colour alone", [] { platform::PutCell(1, 1, 'x', 0x9F); }, {{1, 1, 2}}},
      {"outside the screen",
       [] {
         platform::PutCell(-1, 0, 'A', 0x1F);
         // Must not run on into row 1, as a text written through WriteCells would.
         platform::PutCell(ScreenCols, 0, 'A', 0x1F);
         platform::PutCell(0, ScreenRows, 'A', 0x1F);
       },
       {}},
      {"two cells of one row",
       [] {
         // A row has a single span, so it stretches over the untouched columns 5 to 69 as well.
         platform::PutCell(70, 9, 'A', 0x1F);
         platform::PutCell(4, 9, 'B', 0x1F);
       },
       {{9, 4, 71}}},
      // "xyz" already stands at row 1, columns 1-3.
      {"a text rewritten where it differs", [] { Write(ScreenCols, " xYz ", 0x1F); }, {{1, 2, 3}}},
      {"a text on into the next row",
       [] { Write(ScreenCols * 5 - 2, "ABCD", 0x1F); },
       {{4, 78, 80}, {5, 0, 2}}},
      {"a text starting before the screen", [] { Write(-2, "ABCD", 0x1F); }, {{0, 0, 2}}},
      {"a text wholly before the screen", [] { Write(-9, "ABCD", 0x1F); }, {}},
      {"a text past the last cell",
       [] { Write(ScreenCols * ScreenRows - 1, "ABCD", 0x1F); },
       {{ScreenRows - 1, ScreenCols - 1, ScreenCols}}},
      {"a cleared screen", [] { platform::FillScreen(' ', 0x1F); }, {{1, 1, 4}}},
      {"a cleared screen in a new colour", [] { platform::FillScreen(' ', 0x4F); }, AllRows()},
      {"a scroll", [] { platform::ScrollScreenUp(0x1F); }, AllRows()},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    platform::ResetVideo();
    platform::FillScreen(' ', 0x1F);
    Write(ScreenCols + 1, "xyz", 0x1F);
    // Has to follow the setup writes, which would otherwise show up in the case's own spans.
    platform::ForgetChanges();
    ASSERT_EQ(Show(ChangedSpans()), "none");
    std::uint8_t Before[platform::VideoBytes];
    std::memcpy(Before, platform::VideoMemory, sizeof Before);

    C.Write();
    EXPECT_EQ(Show(ChangedSpans()), Show(C.Want));
    // Whatever the spans, no cell may have changed outside them.
    for (int I = 0; I < ScreenCols * ScreenRows; ++I) {
      // Both bytes of the cell are compared, so a change of colour alone counts too.
      if (std::memcmp(Before + 2 * I, platform::VideoMemory + 2 * I, 2) != 0) {
        ASSERT_TRUE(InSpans(I % ScreenCols, I / ScreenCols))
            << "cell " << I % ScreenCols << ", " << I / ScreenCols << " changed unrecorded";
      }
    }
  }
}

// The rows the screen moved up, counted until the frame is out; no more
// than the screen has, however many line ends run off its bottom.
TEST(Video, ScrollsAreCountedUntilForgotten) {
  platform::ResetVideo();
  EXPECT_EQ(platform::ScrolledRows, 0);
  platform::ScrollScreenUp(0x1F);
  // An ordinary write between two scrolls must leave the count alone.
  platform::PutCell(0, 0, 'A', 0x1F);
  platform::ScrollScreenUp(0x1F);
  EXPECT_EQ(platform::ScrolledRows, 2);
  platform::ForgetChanges();
  EXPECT_EQ(platform::ScrolledRows, 0);
  for (int N = 0; N < 3 * ScreenRows; ++N) platform::ScrollScreenUp(0x1F);
  EXPECT_EQ(platform::ScrolledRows, ScreenRows);
  platform::ResetVideo();
  EXPECT_EQ(platform::ScrolledRows, 0);
}

TEST(Video, PowerOnMarksEveryCell) {
  // Empties the record first, so that the full marking can only come from ResetVideo.
  platform::ForgetChanges();
  platform::ResetVideo();
  EXPECT_EQ(Show(ChangedSpans()), Show(AllRows()));
}

}  // namespace
