// The notice shown instead of the screen while the window is smaller than it,
// laid out to fit the window it is shown in.
#pragma once
#include <string>

namespace platform {

// The notice's lines for a window of Cols x Rows, joined by CR LF (the
// terminal does no output processing in raw mode). Lines break at blanks; only
// a word wider than the whole window is cut. Lines beyond Rows are left out.
void LayOutNotice(int Cols, int Rows, std::string& Out);

}  // namespace platform
