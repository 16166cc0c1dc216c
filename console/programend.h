// The one way out of the program once the console is open: unfinished files
// are abandoned, the host gives the terminal back, the process ends.
#pragma once

namespace console {

// Exit steps, then the process ends with Code; no report.
[[noreturn]] void ExitProgram(int Code);

}  // namespace console
