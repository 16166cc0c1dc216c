// How the program ends: normally, on a break, or at a failed input or output
// operation, with the run-time error report.
#pragma once
#include <cstdint>
#include <source_location>

namespace console {

// Left by the last failed input or output operation; 0 when none.
extern std::uint16_t PendingIoError;

// Stops the program through ErrorStop when an operation has failed.
void CheckIo(std::source_location Where = std::source_location::current());

// Exit steps, then "Runtime error NNN at XXXX:XXXX." at the cursor, then the
// process ends with exit code Number.
[[noreturn]] void ErrorStop(int Number, std::uint32_t Location);

// Exit steps, then the process ends with Code; no report.
[[noreturn]] void ExitProgram(int Code);

// The location a report names for a statement: a 16-bit segment taken from
// the source file's name and the line as the offset.
std::uint32_t LocationOf(const std::source_location& Where);

// "Runtime error 005 at 1A2B:0033." without the line end.
void FormatReport(int Number, std::uint32_t Location, char (&Out)[40]);

}  // namespace console
