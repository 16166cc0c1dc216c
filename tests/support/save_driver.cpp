// Saves NLK.APP in the current directory and ends as the program would, with
// the scripted host in place of the terminal: the screen is written to
// standard error at the end, so that a test sees the report. Its system calls
// are the same from run to run, so that a test can make any one of them fail.
//
//   nlk_save_driver            the example application (294 bytes)
//   nlk_save_driver lines N    N lines of 78 letters, through the same text file
//
// The save stands between two look-ups of names that do not exist,
// "nlk-save-begins" and "nlk-save-ends", for a trace to find.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appfile.h"
#include "app/sequence.h"
#include "console/console.h"
#include "console/errorstop.h"
#include "console/programend.h"
#include "console/textfile.h"
#include "tests/support/example_record.h"
#include "tests/support/scripted.h"

namespace {

void WriteLines(int Count) {
  console::TextFile F{};
  console::AssignText(F, "NLK.APP");
  console::RewriteText(F);
  console::CheckIo();
  for (int I = 0; I < Count; ++I) {
    console::WriteText(F, std::string(78, static_cast<char>('a' + I % 26)));
    console::WriteLine(F);
    console::CheckIo();
  }
  console::CloseText(F);
  console::CheckIo();
}

}  // namespace

int main(int Argc, char** Argv) {
  platform::scripted::Start();
  platform::scripted::SetDumpAtExit(true);
  app::ZeroProgramState();
  console::OpenConsole();
  int Lines = Argc == 3 && std::strcmp(Argv[1], "lines") == 0 ? std::atoi(Argv[2]) : -1;
  if (Lines < 0) testsupport::FillExampleRecord();
  access("nlk-save-begins", F_OK);
  if (Lines < 0) {
    app::WriteApplicationFile();
  } else {
    WriteLines(Lines);
  }
  access("nlk-save-ends", F_OK);
  console::ExitProgram(0);
}
