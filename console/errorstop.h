// How the program ends: normally, on a break, or at a failed input or output
// operation, with the run-time error report.
#pragma once
#include <cstdint>

#include "console/ioerror.h"
#include "console/programend.h"

namespace console {

// Where a statement stands in the source: the caller's, by default.
struct SourcePlace {
  const char* File;
  unsigned Line;
};
inline SourcePlace HereIs(const char* File = __builtin_FILE(), unsigned Line = __builtin_LINE()) {
  return {File, Line};
}

// Stops the program through ErrorStop when an operation has failed.
void CheckIo(SourcePlace Where = HereIs());

// Exit steps, then "Runtime error NNN at XXXX:XXXX." at the cursor, then the
// process ends with exit code Number.
[[noreturn]] void ErrorStop(int Number, std::uint32_t Location);

// The location a report names for a statement: a 16-bit segment taken from
// the source file's name and the line as the offset.
std::uint32_t LocationOf(SourcePlace Where);

// "Runtime error 005 at 1A2B:0033." without the line end.
void FormatReport(int Number, std::uint32_t Location, char (&Out)[40]);

}  // namespace console
