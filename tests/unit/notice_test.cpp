#include "platform/notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NoticeCase {
  int Cols, Rows;
  const char* Lines;  // as sent, lines joined by CR LF
};

// The text "Please enlarge this window to 80 x 10 (now C x R).": whole on a
// wide line, broken only at blanks in narrow windows (a number is never split
// while it fits the width), cut to the rows there are.
TEST(Notice, FitsTheWindow) {
  const NoticeCase Cases[] = {
      {79, 25, "Please enlarge this window to 80 x 10 (now 79 x 25)."},
      {51, 3, "Please enlarge this window to 80 x 10 (now 51 x 3)."},
      {50, 3, "Please enlarge this window to 80 x 10 (now 50 x\r\n3)."},
      {40, 10, "Please enlarge this window to 80 x 10\r\n(now 40 x 10)."},
      {12, 9, "Please\r\nenlarge this\r\nwindow to 80\r\nx 10 (now 12\r\nx 9)."},
      {9, 2, "Please\r\nenlarge"},
      // Narrower than a word: the word fills whole lines.
      {4, 9, "Plea\r\nse\r\nenla\r\nrge\r\nthis\r\nwind\r\now\r\nto\r\n80 x"},
      {1, 1, "P"},
  };
  for (const NoticeCase& C : Cases) {
    std::string Out;
    platform::LayOutNotice(C.Cols, C.Rows, Out);
    EXPECT_EQ(Out, C.Lines) << C.Cols << " x " << C.Rows;
  }
}

}  // namespace
