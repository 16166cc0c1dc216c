/*
 * Resets the record, the edit command, the pending I/O error and the console, so that a run starts
 * from known values.
 */
#include <cstring>

#include "app/record.h"
#include "app/sequence.h"
#include "console/console.h"
#include "console/errorstop.h"
#include "toolkit/editkey.h"

namespace app {

void ZeroProgramState() {
  std::memset(&Application, 0, sizeof Application);
  toolkit::EditCommand = toolkit::CmdNone;
  console::PendingIoError = 0;
  console::ResetConsole();
}

}  // namespace app
