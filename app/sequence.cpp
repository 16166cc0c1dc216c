/*
 * Runs the stages in their required order: state is zeroed before the console opens, and the file
 * is written before the closing screen announces it.
 */
#include "app/sequence.h"

#include "app/appfile.h"
#include "app/closingscreen.h"
#include "app/questionnaire.h"
#include "app/record.h"
#include "app/titlescreen.h"
#include "console/console.h"
#include "console/errorstop.h"

namespace app {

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
