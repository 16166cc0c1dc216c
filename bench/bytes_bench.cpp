// The bytes of each kind of frame: the example session in a pseudo-terminal,
// key by key, under a terminal with background-colour erase and one without,
// beside the same session of an earlier build. Prints a Markdown report and
// exits non-zero when a check fails.
//
//   bytes_bench --app PATH --fixture PATH [--before PATH] [--before-label TEXT] [--quiet-ms N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/keyscripts.h"
#include "bench/ptysession.h"
#include "tests/support/readfile.h"

namespace {

using bench::Role;
using bench::Script;

// Term is the TERM value the program is started under, and Bce gives the model the matching erase
// behaviour. The two have to agree, or the modelled screen departs from what the program assumes.
struct Terminal {
  const char* Term;
  const char* Note;
  bool Bce;
};
constexpr Terminal Terminals[] = {
    {"xterm-256color", "bce", true},
    {"screen", "no bce", false},
};

// The kinds of frame, each a row of the report.
enum Kind : int {
  Title,
  PageChange,  // to the first and the second questionnaire screen
  TypedLetter,
  Enter,   // at the end of an answer, and after the field
  OneKey,  // the one-key answers (N, U, Y)
  Closing,
  FinalScroll,  // the answer to the last Enter, up to the restore
  Restore,
  // Must stay last: it sizes KindNames and Figures::Frames and bounds the loops over them.
  KindCount
};
// Indexed by Kind, so the order must follow the enum. A kind added without a name would leave a
// null pointer here for Report to print.
constexpr const char* KindNames[KindCount] = {"title",        "page change",    "typed letter",
                                              "Enter",        "one-key answer", "closing screen",
                                              "final scroll", "restore"};

// What one session of one program gave. When the session breaks off early, Frames, Total and
// Screens stay empty and Problems tells why the figures are missing.
struct Figures {
  std::string Label;
  std::vector<std::size_t> Frames[KindCount];
  std::size_t Total = 0;
  std::vector<termmodel::ModelScreen> Screens;  // after every key
  std::vector<std::string> Problems;
};

struct Options {
  std::string App, Before, Fixture;
  std::string BeforeLabel = "before";
  int QuietMs = 20;
};

std::size_t Sum(const std::vector<std::size_t>& V) {
  std::size_t S = 0;
  for (std::size_t B : V) S += B;
  return S;
}

std::size_t MaxOf(const std::vector<std::size_t>& V) {
  // The largest of an empty list is taken as 0, since max_element would then return end(), which
  // must not be dereferenced.
  return V.empty() ? 0 : *std::max_element(V.begin(), V.end());
}

// Takes a copy because it sorts, which leaves the caller's frames in key order. With an even count
// it averages the middle two: 1, 1, 4, 9 gives 2.5.
double MedianOf(std::vector<std::size_t> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  std::size_t N = V.size();
  return N % 2 == 1 ? static_cast<double>(V[N / 2])
                    : static_cast<double>(V[N / 2 - 1] + V[N / 2]) / 2;
}

// Where the restore starts in the answer to the last key: at the default pen
// it gives back, the last SGR 0 (written ESC [ 0 m or ESC [ m); a frame names
// the pen it wants instead.
std::size_t RestoreStart(const std::string& Out) {
  std::size_t Long = Out.rfind("\x1b[0m");
  std::size_t Short = Out.rfind("\x1b[m");
  // With neither form present the result is the output's length, so the caller counts everything
  // as final scroll and 0 bytes as restore.
  if (Long == std::string::npos) return Short == std::string::npos ? Out.size() : Short;
  return Short == std::string::npos ? Long : std::max(Long, Short);
}

// Sorts a step by its role first. Only roles without a kind of their own are told apart by the key
// itself, a carriage return being Enter and anything else a one-key answer.
Kind KindOf(const Script& S, std::size_t Step) {
  switch (S.Roles[Step]) {
    case Role::LineChar:
    case Role::FieldChar:
      return TypedLetter;
    case Role::ToQuestions1:
    case Role::ToQuestions2:
      return PageChange;
    case Role::ToClosing:
      return Closing;
    default:
      return S.Keys[Step] == "\r" ? Enter : OneKey;
  }
}

// Plays the whole script once against App and sorts the bytes of each answer by kind. Faults in
// the run are collected in Problems instead of stopping the benchmark, so RunChecks can report
// them all.
Figures Measure(const std::string& Label, const std::string& App, const Terminal& Term,
                const Script& S, const std::string& Expected, const Options& O) {
  Figures F;
  F.Label = Label;
  bench::SessionSetup Setup;
  Setup.Argv = {App};
  Setup.Keys = S.Keys;
  Setup.StrictModel = true;
  Setup.QuietMs = O.QuietMs;
  Setup.AnswerMs = 2000;
  Setup.StartMs = 5000;
  Setup.ReadyTexts = {"Hit Enter To Continue.....", " NLK"};
  Setup.ReadBack = "NLK.APP";
  Setup.Term = Term.Term;
  Setup.ModelBce = Term.Bce;
  Setup.KeepOutput = true;
  for (std::size_t I = 0; I < S.Keys.size(); ++I) Setup.KeepAfter.push_back(static_cast<int>(I));
  bench::SessionResult R;
  bench::RunSession(Setup, R);
  if (!R.Problem.empty()) F.Problems.push_back(R.Problem);
  if (R.ExitCode != 0) F.Problems.push_back("exit code " + std::to_string(R.ExitCode));
  if (!R.ModelFault.empty()) {
    F.Problems.push_back("a sequence the terminal model does not know: " + R.ModelFault);
  }
  if (!R.FileFound || R.File != Expected) F.Problems.push_back("NLK.APP is not the example");
  // The loop below indexes StepOutput by key, so a session without one answer per key yields no
  // figures at all.
  if (R.StepOutput.size() != S.Keys.size()) return F;
  F.Frames[Title].push_back(R.StartOutput.size());
  // Stops one short: the last key's answer holds two kinds of frame and is split below.
  for (std::size_t I = 0; I + 1 < S.Keys.size(); ++I) {
    F.Frames[KindOf(S, I)].push_back(R.StepOutput[I].size());
  }
  // The program ends after the last key, so its bytes may lie in either string. Joining them makes
  // the cut independent of where the reading stopped.
  const std::string Last = R.StepOutput.back() + R.EndOutput;
  const std::size_t Cut = RestoreStart(Last);
  // The cut is an offset and thus also the size of the first part: 50 bytes with the restore
  // starting at 30 count as 30 and 20.
  F.Frames[FinalScroll].push_back(Cut);
  F.Frames[Restore].push_back(Last.size() - Cut);
  for (const std::vector<std::size_t>& K : F.Frames) F.Total += Sum(K);
  F.Screens = std::move(R.KeptScreens);
  return F;
}

// ---- Report and checks ---------------------------------------------------------------

int Failed = 0;

// Prints its line at once. Failed adds up over both terminals and decides the exit code in main.
void Check(bool Ok, const std::string& What) {
  std::printf("%s %s\n", Ok ? "ok  " : "FAIL", What.c_str());
  if (!Ok) ++Failed;
}

// The median of whole byte counts is whole or ends in a half, so one decimal loses nothing.
std::string Fixed(double V) {
  char B[32];
  std::snprintf(B, sizeof B, "%.1f", V);
  return B;
}

// The same to the eye: a blank shows its background alone, whatever the pen
// that wrote it held besides.
bool SameScreen(const termmodel::ModelScreen& A, const termmodel::ModelScreen& B) {
  if (A.Cells.size() != B.Cells.size() || A.CursorVisible != B.CursorVisible) return false;
  // A hidden cursor's position cannot be seen, so it is compared only while the cursor is visible.
  if (A.CursorVisible && (A.CursorCol != B.CursorCol || A.CursorRow != B.CursorRow)) return false;
  for (std::size_t I = 0; I < A.Cells.size(); ++I) {
    const termmodel::ModelCell& P = A.Cells[I];
    const termmodel::ModelCell& Q = B.Cells[I];
    if (P.Ch != Q.Ch || P.TermBg != Q.TermBg || P.Reverse != Q.Reverse) return false;
    if (P.Ch != U' ' && (P.TermFg != Q.TermFg || P.Bold != Q.Bold || P.Blink != Q.Blink)) {
      return false;
    }
  }
  return true;
}

// Before is null when no earlier build was given. Its column must then be left out of the heading,
// the rule and every row alike, or the table falls apart. Median and maximum are those of this
// build only.
void Report(const Terminal& T, const Figures& Now, const Figures* Before) {
  std::printf("\nTERM=%s (%s):\n\n| Frame | frames |", T.Term, T.Note);
  if (Before != nullptr) std::printf(" %s, bytes |", Before->Label.c_str());
  std::printf(" bytes | median | max |\n|---|---:|");
  if (Before != nullptr) std::printf("---:|");
  std::printf("---:|---:|---:|\n");
  for (int K = 0; K < KindCount; ++K) {
    std::printf("| %s | %zu |", KindNames[K], Now.Frames[K].size());
    if (Before != nullptr) std::printf(" %zu |", Sum(Before->Frames[K]));
    std::printf(" %zu | %s | %zu |\n", Sum(Now.Frames[K]), Fixed(MedianOf(Now.Frames[K])).c_str(),
                MaxOf(Now.Frames[K]));
  }
  std::printf("| whole session | |");
  if (Before != nullptr) std::printf(" %zu |", Before->Total);
  std::printf(" %zu | | |\n\n", Now.Total);
}

void RunChecks(const Terminal& T, const Figures& Now, const Figures* Before) {
  const std::string On = std::string(" (TERM=") + T.Term + ")";
  for (const Figures* F : {&Now, Before}) {
    if (F == nullptr) continue;
    for (const std::string& P : F->Problems) Check(false, F->Label + ": " + P + On);
    if (F->Problems.empty()) {
      Check(true, F->Label + ": session complete, exit code 0, NLK.APP is the example" + On);
    }
  }
  const std::vector<std::size_t>& Typed = Now.Frames[TypedLetter];
  // The median lets a few letters cost more: 1, 1, 1, 9 still passes. The empty case is tested
  // apart because it has no letter to judge.
  Check(!Typed.empty() && MedianOf(Typed) == 1,
        "typed letter: median " + Fixed(MedianOf(Typed)) + " bytes (must be 1)" + On);
  if (Before == nullptr) return;
  // Holds the key's number counted from 1, which leaves 0 free to mean that no difference was
  // found.
  std::size_t Differ = 0;
  for (std::size_t I = 0; I < Now.Screens.size() && I < Before->Screens.size(); ++I) {
    if (!SameScreen(Now.Screens[I], Before->Screens[I])) {
      Differ = I + 1;
      break;
    }
  }
  // The loop ends with the shorter list, so the sizes are compared here too. Two failed sessions
  // would both have no screens and seem equal, hence the test for empty.
  Check(Differ == 0 && Now.Screens.size() == Before->Screens.size() && !Now.Screens.empty(),
        "every screen after every key as " + Before->Label + "'s" +
            (Differ != 0 ? ": not after key " + std::to_string(Differ) : std::string()) + On);
  for (int K = 0; K < KindCount; ++K) {
    std::size_t A = Sum(Now.Frames[K]), B = Sum(Before->Frames[K]);
    // The frame counts must match as well, since a smaller sum could otherwise come from fewer
    // frames.
    Check(A <= B && Now.Frames[K].size() == Before->Frames[K].size(),
          std::string(KindNames[K]) + ": " + std::to_string(A) + " bytes, " + Before->Label + " " +
              std::to_string(B) + On);
  }
  // Each kind may tie, but the total must be strictly smaller, so at least one kind has to have
  // shrunk.
  Check(Now.Total < Before->Total, "whole session: " + std::to_string(Now.Total) + " bytes, " +
                                       Before->Label + " " + std::to_string(Before->Total) + On);
}

bool ParseOptions(int Argc, char** Argv, Options& O) {
  for (int I = 1; I + 1 < Argc; I += 2) {
    std::string_view Name = Argv[I];
    const char* Value = Argv[I + 1];
    if (Name == "--app") {
      O.App = Value;
    } else if (Name == "--before") {
      O.Before = Value;
    } else if (Name == "--before-label") {
      O.BeforeLabel = Value;
    } else if (Name == "--fixture") {
      O.Fixture = Value;
    } else if (Name == "--quiet-ms") {
      O.QuietMs = std::atoi(Value);
    } else {
      return false;
    }
  }
  // Names and values come in pairs after the program's name, so an even Argc means a name without
  // its value, which the loop passes over. Text that atoi cannot read gives 0 and is refused by
  // the test on QuietMs. The fixture's path stays as given because this process reads it itself.
  if (Argc % 2 == 0 || O.App.empty() || O.Fixture.empty() || O.QuietMs <= 0) return false;
  // The programs run in a directory of their own.
  return bench::MakeAbsolute(O.App) && (O.Before.empty() || bench::MakeAbsolute(O.Before));
}

}  // namespace

// Exits with 0 when all checks pass, 1 when one fails and 2 for wrong arguments.
int main(int Argc, char** Argv) {
  Options O;
  if (!ParseOptions(Argc, Argv, O)) {
    std::fprintf(stderr,
                 "usage: %s --app PATH --fixture PATH [--before PATH] [--before-label TEXT] "
                 "[--quiet-ms N]\n",
                 Argv[0]);
    return 2;
  }
  const std::string Expected = testsupport::WholeFile(O.Fixture);
  const Script Example = bench::ExampleSession();
  std::printf(
      "Bytes written for each kind of frame in the example session (%zu keys), pseudo-terminal "
      "of 80 x 25, LANG=C.UTF-8, one key at a time, each answer read until %d ms of quiet. The "
      "final scroll is the answer to the last Enter up to the restore, which starts at the "
      "default pen given back.\n",
      Example.Keys.size(), O.QuietMs);
  for (const Terminal& T : Terminals) {
    Figures Now = Measure("this build", O.App, T, Example, Expected, O);
    Figures Before;
    if (!O.Before.empty()) Before = Measure(O.BeforeLabel, O.Before, T, Example, Expected, O);
    // Points into this turn of the loop, so it must not be kept beyond it; null tells Report and
    // RunChecks to leave out the comparison.
    const Figures* Was = O.Before.empty() ? nullptr : &Before;
    Report(T, Now, Was);
    RunChecks(T, Now, Was);
  }
  std::printf("%s\n", Failed == 0 ? "all checks passed" : "some checks FAILED");
  return Failed == 0 ? 0 : 1;
}
