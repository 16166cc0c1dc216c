#include "app/sequence.h"

#include <cstring>

#include "app/appfile.h"
#include "app/closingscreen.h"
#include "app/questionnaire.h"
#include "app/record.h"
#include "app/titlescreen.h"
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

void RunProgram() {
  ZeroProgramState();
  console::OpenConsole();
  ShowTitleScreen();
  RunQuestionnaire();
  WriteApplicationFile();
  ShowClosingScreen();
  console::ExitProgram(0);
}

}  // namespace app
