// The application file: the record, one field a line, ended by CR LF.
#pragma once
#include <string_view>

namespace app {

inline constexpr std::string_view ApplicationFileName = "NLK.APP";

// Writes the record to ApplicationFileName in the current directory. Stops
// the program through the run-time error stop when the file cannot be written.
void WriteApplicationFile();

}  // namespace app
