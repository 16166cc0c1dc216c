// The program's sequence: its state zeroed, the console taken over, the four
// stages once each, and the normal end.
#pragma once

namespace app {

// Every global of the program and its toolkit and console back to zero.
void ZeroProgramState();

// The whole run; ends the process with exit code 0.
[[noreturn]] void RunProgram();

}  // namespace app
