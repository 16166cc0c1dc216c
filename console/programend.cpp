/*
 * Runs the exit steps, then exits with Code's low byte: 256 ends as 0.
 */
#include "console/programend.h"

#include <cstdlib>

#include "console/textfile.h"
#include "platform/host.h"

namespace console {

void ExitProgram(int Code) {
  AbandonOpenTextFiles();
  platform::ShutDownHost();
  std::exit(Code & 0xFF);
}

}  // namespace console
