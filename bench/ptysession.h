// Runs a program in a pseudo-terminal of 80 x 25 (libvterm on the far side) through a script of
// keys, one key at a time, and records what it writes after each key.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace bench {

struct SessionSetup {
  std::vector<std::string> Argv;        // Argv[0] is the program's path
  std::vector<std::string> Keys;        // the bytes of one key each, sent in order
  std::vector<int> KeepAfter;           // steps (indexes into Keys) whose screen is kept
  std::vector<std::string> ReadyTexts;  // what the first screen shows once it is complete
  bool StrictModel;                     // a sequence the terminal model does not know is a fault
  int QuietMs;                          // the output has settled after this long without a byte
  int AnswerMs;                         // longest wait for the first byte after a key
  int StartMs;                          // longest wait for the first byte after the start
  std::string ReadBack;  // a file the program writes in its directory, read after the end
  // Steps, in order, after whose answer the CPU time and peak memory so far are read.
  std::vector<int> MarkAfter;
  std::string Term = "xterm-256color";  // the program's TERM
  bool ModelBce = true;                 // the terminal model paints erased cells (bce)
  bool KeepOutput = false;              // keep the bytes themselves, not only their count
};

struct SessionResult {
  bool Ended;                                       // the program ended after the last key
  std::string Problem;                              // empty when the session went through
  std::size_t StartBytes;                           // written before the first key
  std::vector<std::size_t> StepBytes;               // written after each key, up to the next wait
  termmodel::ModelScreen StartScreen;               // the screen when the first key is due
  std::vector<termmodel::ModelScreen> KeptScreens;  // after the steps named in KeepAfter, in order
  double ReadyMs;     // start to the first moment the first screen was complete; -1 never
  double CpuMs;       // user + system time of the whole run
  double StartCpuMs;  // CPU time up to the first key's wait; -1 not read
  long StartPeakKb;   // peak resident memory up to the first key's wait; -1 not read
  std::vector<double> MarkCpuMs;  // CPU time up to each MarkAfter step's answer; -1 not read
  std::vector<long> MarkPeakKb;   // peak resident memory then, of the program alone; -1 not read
  // Peak resident memory of the whole run, from wait4: it counts the copy of
  // this process that the program started as.
  long PeakRssKb;
  int ExitCode;            // -1 when ended by a signal or not at all
  std::string ModelFault;  // strict: the first sequence the terminal model did not know
  std::string File;        // ReadBack's contents
  bool FileFound;
  // With KeepOutput: the bytes written before the first key, after each key
  // up to the next wait, and after the last key's answer up to the end.
  std::string StartOutput;
  std::vector<std::string> StepOutput;
  std::string EndOutput;
};

void RunSession(const SessionSetup& S, SessionResult& R);

// Path made absolute, links resolved (realpath); false when it names nothing.
bool MakeAbsolute(std::string& Path);

}  // namespace bench
