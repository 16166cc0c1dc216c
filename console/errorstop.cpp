#include "console/errorstop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "console/ioerror.h"
#include "console/programend.h"

namespace console {

std::uint32_t LocationOf(SourcePlace Where) {
  // The file's base name picks the segment, so a report tells which module failed.
  std::string_view File = Where.File;
  std::size_t Slash = File.find_last_of('/');
  if (Slash != std::string_view::npos) File.remove_prefix(Slash + 1);
  std::uint16_t Segment = 0x1000;
  for (char C : File)
    Segment = static_cast<std::uint16_t>(Segment * 31 + static_cast<unsigned char>(C));
  return (static_cast<std::uint32_t>(Segment) << 16) | (Where.Line & 0xFFFF);
}

void FormatReport(int Number, std::uint32_t Location, char (&Out)[40]) {
  std::snprintf(Out, sizeof Out, "Runtime error %03d at %04X:%04X.", Number & 0xFFFF,
                static_cast<unsigned>(Location >> 16), static_cast<unsigned>(Location & 0xFFFF));
}

void CheckIo(SourcePlace Where) {
  if (PendingIoError == 0) return;
  // The wait for another run's save of the file gives up early on Ctrl-C or
  // a request to end, which then end the program as they do elsewhere.
  if (PendingIoError == ErrLockViolation) StopIfAsked();
  ErrorStop(PendingIoError, LocationOf(Where));
}

void ErrorStop(int Number, std::uint32_t Location) {
  char Report[40];
  FormatReport(Number, Location, Report);
  if (!ConsoleOpen()) {
    std::printf("%s\r\n", Report);
    std::fflush(stdout);
  } else {
    // Standard output is the screen: the report lands at the cursor in the
    // current colours, and the final refresh shows it.
    WriteUnchecked(Report);
    WriteUnchecked("\r\n");
  }
  ExitProgram(Number);
}

}  // namespace console
