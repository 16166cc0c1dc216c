/*
 * Formats the notice once, then fills lines greedily word by word, counting columns and finished
 * lines to stay within the window.
 */
#include "platform/notice.h"

#include <cstdio>
#include <string_view>

#include "platform/shownrows.h"

namespace platform {

namespace {

constexpr char NoticeFormat[] = "Please enlarge this window to %d x %d (now %d x %d).";

}  // namespace

void LayOutNotice(int Cols, int Rows, std::string& Out) {
  // The 44 fixed characters, four ints of at most 11 characters and the terminator need 89 bytes.
  char Text[96];
  std::snprintf(Text, sizeof Text, NoticeFormat, MinWindowCols, MinWindowRows, Cols, Rows);
  Out.clear();
  if (Cols < 1 || Rows < 1) return;
  std::string_view Rest = Text;
  int Lines = 0;
  int Used = 0;  // columns taken on the current line
  while (!Rest.empty()) {
    std::size_t Blank = Rest.find(' ');
    std::string_view Word = Rest.substr(0, Blank);
    Rest.remove_prefix(Blank == std::string_view::npos ? Rest.size() : Blank + 1);
    while (!Word.empty()) {
      int Need = static_cast<int>(Word.size()) + (Used > 0 ? 1 : 0);
      // With 10 columns, "Please" takes 6 and "enlarge" needs 8 with its blank, so the loop
      // retries it on a new line.
      if (Used > 0 && Need > Cols - Used) {
        // Returning before the CR LF leaves no line break after the last row.
        if (++Lines == Rows) return;
        Out += "\r\n";
        Used = 0;
        continue;
      }
      if (Used > 0) {
        Out += ' ';
        ++Used;
      }
      // A word wider than the window fills whole lines.
      std::size_t Take = Word.size() < static_cast<std::size_t>(Cols - Used)
                             ? Word.size()
                             : static_cast<std::size_t>(Cols - Used);
      Out.append(Word.substr(0, Take));
      Used += static_cast<int>(Take);
      Word.remove_prefix(Take);
      if (!Word.empty()) {
        if (++Lines == Rows) return;
        Out += "\r\n";
        Used = 0;
      }
    }
  }
}

}  // namespace platform
