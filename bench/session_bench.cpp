// The terminal-output benchmark: a complete example session of nlkapp in a
// pseudo-terminal, key by key, against the same program built with the naive
// renderer and, when they are installed, against whiptail's and dialog's
// input boxes. Prints a Markdown report and exits non-zero when a check fails.
//
//   session_bench --app PATH --naive PATH --fixture PATH [--runs N] [--quiet-ms N]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/keyscripts.h"
#include "bench/ptysession.h"
#include "bench/screenfloor.h"
#include "tests/support/readfile.h"

namespace {

using bench::BoxSession;
using bench::ExampleSession;
using bench::Role;
using bench::Script;
using bench::SessionResult;
using bench::SessionSetup;
using bench::StepOf;

// ---- Limits the program must keep --------------------------------------------

constexpr double MaxScreenRatio = 1.25;
// CheckTyped compares this for exact equality, so middle values of 1 and 2 give 1.5 and fail. Its
// message spells out this limit and the next as literals, so a changed limit has to be changed
// there as well.
constexpr double TypedMedianBytes = 1;
constexpr std::size_t MaxTypedBytes = 12;
// FloorBytes counts one clear even for a blank screen, so only a floor above this proves that a
// glyph was shown. RunChecks uses it that way.
constexpr std::size_t ClearBytes = 4;  // the floor of an empty screen

// ---- Figures of one program -------------------------------------------------------

constexpr int ScreenCount = 4;
constexpr const char* ScreenNames[ScreenCount] = {"title", "questionnaire, first screen",
                                                  "questionnaire, second screen", "closing"};
// Runs parallel to ScreenNames. Entry 0 is only a placeholder: the title is drawn by the start and
// not by a key, so the loops that look up a step begin at 1.
constexpr Role ScreenKeys[ScreenCount] = {Role::Other, Role::ToQuestions1, Role::ToQuestions2,
                                          Role::ToClosing};

// A value-initialised Figures has Present false, and that is how main passes on a program that is
// not installed. The report and the checks test Present before they use such figures.
struct Figures {
  bool Present;
  std::string Label;
  std::size_t Keys;
  // Filled for the two nlkapp builds only, from the first run. A screen whose step was not
  // recorded keeps its zeros.
  std::size_t ScreenBytes[ScreenCount];
  std::size_t ScreenFloor[ScreenCount];
  std::size_t ScreenTight[ScreenCount];
  // One entry per typed character of the first run, sorted by the role its key has in the script.
  std::vector<std::size_t> LineTyped, FieldTyped, BoxTyped;
  std::size_t TotalBytes;
  double ReadyMs, CpuMs;  // medians over the runs
  // CPU time of the start-up and as many keys as the input-box session has:
  // the same work as whiptail's and dialog's whole runs.
  double EqualKeysCpuMs;
  std::vector<double> EqualKeysEach;  // the same, run by run, in the order they ran
  long PeakRssKb;
  std::vector<std::string> Problems;
};

struct Options {
  std::string App, Naive, Fixture;
  int Runs = 5;
  int QuietMs = 20;
};

// Takes its own copy because it sorts, so the caller's order survives. An even count averages the
// two middle values, and an integer T drops the half: 5 and 6 give 5. An empty vector gives zero.
template <typename T>
T Median(std::vector<T> V) {
  if (V.empty()) return T{};
  std::sort(V.begin(), V.end());
  std::size_t N = V.size();
  return N % 2 == 1 ? V[N / 2] : static_cast<T>((V[N / 2 - 1] + V[N / 2]) / 2);
}

// Goes through double so that the average keeps its half: middle counts of 1 and 2 give 1.5, where
// Median on the integers would give 1.
double MedianOf(const std::vector<std::size_t>& V) {
  std::vector<double> D(V.begin(), V.end());
  return Median(D);
}

// The empty case is caught first because max_element would return the end iterator, which must not
// be dereferenced.
std::size_t MaxOf(const std::vector<std::size_t>& V) {
  return V.empty() ? 0 : *std::max_element(V.begin(), V.end());
}

// Ours is true for both builds of nlkapp, the naive one included. They alone get the strict model,
// the kept screens, the CPU mark and the file to read back.
SessionSetup SetupFor(const std::vector<std::string>& Argv, const Script& S, bool Ours,
                      const Options& O) {
  // This leaves StrictModel and the three waiting times without a value, as they have no default,
  // so each of them has to be set below.
  SessionSetup Setup;
  Setup.Argv = Argv;
  Setup.Keys = S.Keys;
  Setup.StrictModel = Ours;
  Setup.QuietMs = O.QuietMs;
  Setup.AnswerMs = 2000;
  Setup.StartMs = 5000;
  // Steps count from 0, so the mark falls on the last key of the input-box script: a script of 40
  // keys marks step 39, after 40 keys have been answered. MeasureRun reads this single mark as
  // MarkCpuMs[0].
  if (Ours) Setup.MarkAfter = {static_cast<int>(BoxSession().Keys.size()) - 1};
  if (Ours) {
    // The order matters: KeptScreens follows KeepAfter, so the screen numbered K comes back at
    // index K - 1. Screen 0 is missing here because it arrives as StartScreen.
    for (int K = 1; K < ScreenCount; ++K) Setup.KeepAfter.push_back(StepOf(S, ScreenKeys[K]));
    Setup.ReadyTexts = {"Hit Enter To Continue.....", " NLK"};
    Setup.ReadBack = "NLK.APP";
  } else {
    Setup.ReadyTexts = {"Describe your BBS"};
  }
  return Setup;
}

// The same text is kept once, so a fault that recurs in each run becomes one failed check and not
// one per run.
void Note(Figures& F, const std::string& Problem) {
  if (std::find(F.Problems.begin(), F.Problems.end(), Problem) == F.Problems.end()) {
    F.Problems.push_back(Problem);
  }
}

// One program's runs, made one at a time so that the programs can take
// turns: bytes from the first run (every run must write the same), times and
// memory as medians.
struct Measuring {
  Figures F;
  Script S;
  bool Ours;
  SessionSetup Setup;
  std::vector<double> Ready, Cpu;
  std::vector<long> Rss;
  // The byte counts of run 0, against which each later run is compared.
  std::vector<std::size_t> FirstSteps;
  std::size_t FirstStart;
};

Measuring StartMeasuring(const std::string& Label, const std::vector<std::string>& Argv,
                         const Script& S, bool Ours, const Options& O) {
  // The empty braces zero the byte counts and screen figures, which MeasureRun may leave untouched
  // when a session breaks off.
  Measuring M{};
  M.F.Present = true;
  M.F.Label = Label;
  M.F.Keys = S.Keys.size();
  M.S = S;
  M.Ours = Ours;
  M.Setup = SetupFor(Argv, S, Ours, O);
  return M;
}

// Run is the number of the round. Each program has one turn per round, so Run 0 is its first and
// sets the byte figures; later runs add times and memory and are only compared for bytes. Expected
// matters for the nlkapp builds alone.
void MeasureRun(Measuring& M, int Run, const std::string& Expected) {
  Figures& F = M.F;
  const Script& S = M.S;
  bool Ours = M.Ours;
  SessionResult R;
  bench::RunSession(M.Setup, R);
  if (!R.Problem.empty()) Note(F, R.Problem);
  // A program ended by a signal has exit code -1 and is caught here too, so one broken session can
  // leave two notes.
  if (R.ExitCode != 0) Note(F, "exit code " + std::to_string(R.ExitCode));
  if (Ours) {
    if (!R.ModelFault.empty())
      Note(F, "a sequence the terminal model does not know: " + R.ModelFault);
    // The contents are compared only when the file was found, so a missing file gives one note and
    // not two.
    if (!R.FileFound) {
      Note(F, "no NLK.APP written");
    } else if (R.File != Expected) {
      Note(F, "NLK.APP differs from the example (" + std::to_string(R.File.size()) + " bytes)");
    }
  }
  // A run with a problem still adds its figures. One that never showed its first screen adds -1,
  // so with five runs the median turns negative, and Cell prints "never", once three of them
  // failed.
  M.Ready.push_back(R.ReadyMs);
  M.Cpu.push_back(R.CpuMs);
  // The input-box programs are finished after their few keys, so their whole run counts. The
  // nlkapp session goes on for longer, so its time is taken at the mark SetupFor placed.
  F.EqualKeysEach.push_back(Ours ? R.MarkCpuMs[0] : R.CpuMs);
  M.Rss.push_back(R.PeakRssKb);
  if (Run == 0) {
    M.FirstSteps = R.StepBytes;
    M.FirstStart = R.StartBytes;
    F.TotalBytes = R.StartBytes;
    for (std::size_t B : R.StepBytes) F.TotalBytes += B;
    // Bounded by both lengths, because a session that broke off may have recorded fewer steps than
    // the script has roles.
    for (std::size_t I = 0; I < R.StepBytes.size() && I < S.Roles.size(); ++I) {
      if (S.Roles[I] == Role::LineChar) F.LineTyped.push_back(R.StepBytes[I]);
      if (S.Roles[I] == Role::FieldChar) F.FieldTyped.push_back(R.StepBytes[I]);
      if (S.Roles[I] == Role::BoxChar) F.BoxTyped.push_back(R.StepBytes[I]);
    }
    if (Ours) {
      F.ScreenBytes[0] = R.StartBytes;
      F.ScreenFloor[0] = bench::FloorBytes(R.StartScreen);
      F.ScreenTight[0] = bench::TightFloorBytes(R.StartScreen);
      for (int K = 1; K < ScreenCount; ++K) {
        int Step = StepOf(S, ScreenKeys[K]);
        std::size_t Kept = static_cast<std::size_t>(K - 1);
        // The sign is tested before the cast, which would turn a negative step into a huge index.
        // If the step or its screen is absent the three figures stay 0, and for the nlkapp build
        // RunChecks then fails that screen, since 0 is not above ClearBytes.
        if (Step >= 0 && static_cast<std::size_t>(Step) < R.StepBytes.size() &&
            Kept < R.KeptScreens.size()) {
          F.ScreenBytes[K] = R.StepBytes[static_cast<std::size_t>(Step)];
          F.ScreenFloor[K] = bench::FloorBytes(R.KeptScreens[Kept]);
          F.ScreenTight[K] = bench::TightFloorBytes(R.KeptScreens[Kept]);
        }
      }
    }
  } else if (R.StepBytes != M.FirstSteps || R.StartBytes != M.FirstStart) {
    // Only a note: the figures of the first run stand. Output that pauses for longer than the
    // quiet time is counted in part under the next key, which moves bytes between steps.
    Note(F, "the bytes per key differ between runs (the quiet time is too short?)");
  }
}

// Call it once the last run is in. Median works on copies, so EqualKeysEach leaves here still in
// run order, as CheckBelow needs it.
Figures Finish(Measuring& M) {
  M.F.ReadyMs = Median(M.Ready);
  M.F.CpuMs = Median(M.Cpu);
  M.F.EqualKeysCpuMs = Median(M.F.EqualKeysEach);
  M.F.PeakRssKb = Median(M.Rss);
  return M.F;
}

// ---- Report ------------------------------------------------------------------

std::string Fixed(double V, int Places) {
  char B[64];
  std::snprintf(B, sizeof B, "%.*f", Places, V);
  return B;
}

// Without a floor the table shows a dash. RatioOf is the counterpart for the checks, where the
// same case has to fail.
std::string Ratio(std::size_t Bytes, std::size_t Floor) {
  return Floor == 0 ? "-" : Fixed(static_cast<double>(Bytes) / static_cast<double>(Floor), 2);
}

// Negative values mark a time that was not reached or not read.
std::string Cell(double V, int Places) {
  return V < 0 ? "never" : Fixed(V, Places);
}

// Prints no row for an absent program or for a kind of typing its script does not contain.
void TypedRow(const char* Where, const Figures& F, const std::vector<std::size_t>& Typed) {
  if (!F.Present || Typed.empty()) return;
  std::printf("| %s | %s | %zu | %s | %zu |\n", F.Label.c_str(), Where, Typed.size(),
              Fixed(MedianOf(Typed), 1).c_str(), MaxOf(Typed));
}

void Report(const Figures& Ours, const Figures& Naive, const Figures& Whip, const Figures& Dlg,
            const SessionResult& Idle, int Cores, const Options& O) {
  std::printf(
      "Pseudo-terminal of 80 x 25, TERM=xterm-256color, LANG=C.UTF-8, COLORTERM unset; "
      "one key at a time, each answer read until %d ms of quiet. "
      "Times, CPU and memory are medians of %d runs. Cores (nproc): %d.\n\n",
      O.QuietMs, O.Runs, Cores);

  std::printf(
      "| Screen, first frame | bytes | floor | ratio | tight floor | ratio | naive bytes |"
      " naive ratio |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int K = 0; K < ScreenCount; ++K) {
    // The naive ratio is also divided by the floor of nlkapp's own screen, so the two ratios in a
    // row share one denominator and can be compared directly.
    std::printf("| %s | %zu | %zu | %s | %zu | %s | %zu | %s |\n", ScreenNames[K],
                Ours.ScreenBytes[K], Ours.ScreenFloor[K],
                Ratio(Ours.ScreenBytes[K], Ours.ScreenFloor[K]).c_str(), Ours.ScreenTight[K],
                Ratio(Ours.ScreenBytes[K], Ours.ScreenTight[K]).c_str(), Naive.ScreenBytes[K],
                Ratio(Naive.ScreenBytes[K], Ours.ScreenFloor[K]).c_str());
  }
  std::printf(
      "\nFloor: the UTF-8 glyphs of the non-blank cells, one cursor position (CUP) per "
      "run of them, one SGR per change of colour along the rows, one clear. Tight floor: "
      "the same with each gap between two runs on a row crossed at its cheapest (CUP, "
      "CUF or the blanks written out). Both are counted on the screen that the "
      "terminal model (libvterm) shows after the recorded bytes.\n\n");

  std::printf("| Program | typed into | characters | median bytes | max bytes |\n");
  std::printf("|---|---|---:|---:|---:|\n");
  TypedRow("line input", Ours, Ours.LineTyped);
  TypedRow("field editor", Ours, Ours.FieldTyped);
  TypedRow("line input", Naive, Naive.LineTyped);
  TypedRow("field editor", Naive, Naive.FieldTyped);
  TypedRow("input box, 78 columns", Whip, Whip.BoxTyped);
  TypedRow("input box, 78 columns", Dlg, Dlg.BoxTyped);

  // This order fixes the columns. The heading, the rule below it and each Row walk the same list
  // and skip the same absent programs, which keeps the cells aligned.
  const Figures* All[] = {&Ours, &Naive, &Whip, &Dlg};
  std::printf("\n| Whole run |");
  for (const Figures* F : All) {
    if (F->Present) std::printf(" %s |", F->Label.c_str());
  }
  std::printf("\n|---|");
  for (const Figures* F : All) {
    if (F->Present) std::printf("---:|");
  }
  // Value returns a std::string whose temporary lives until printf has returned, so c_str() is
  // valid there. Each row starts with its newline and leaves its end open, so the text after the
  // table has to begin with one.
  auto Row = [&](const char* Name, auto Value) {
    std::printf("\n| %s |", Name);
    for (const Figures* F : All) {
      if (F->Present) std::printf(" %s |", Value(*F).c_str());
    }
  };
  Row("keys sent", [](const Figures& F) { return std::to_string(F.Keys); });
  Row("start to first complete screen (ms)", [](const Figures& F) { return Cell(F.ReadyMs, 2); });
  Row("CPU time, user + system (ms)", [](const Figures& F) { return Cell(F.CpuMs, 2); });
  std::string EqualName =
      "CPU time, start-up and the first " + std::to_string(BoxSession().Keys.size()) + " keys (ms)";
  Row(EqualName.c_str(), [](const Figures& F) { return Cell(F.EqualKeysCpuMs, 2); });
  Row("peak resident memory (KiB)", [](const Figures& F) { return std::to_string(F.PeakRssKb); });
  Row("bytes written in all", [](const Figures& F) { return std::to_string(F.TotalBytes); });
  std::printf(
      "\n\nFor scale: /bin/true, started the same way, peaks at %ld KiB and takes %s ms "
      "of CPU.\n",
      Idle.PeakRssKb, Fixed(Idle.CpuMs, 2).c_str());
  if (!Whip.Present || !Dlg.Present) {
    std::printf("\n(whiptail or dialog is not installed: no comparison with it.)\n");
  }
}

// ---- Checks ---------------------------------------------------------------------

struct Checks {
  int Failed = 0;
};

// Counts a failure and carries on, so one run of the benchmark shows the outcome of all its
// checks.
void Check(Checks& C, bool Ok, const std::string& What) {
  std::printf("%s %s\n", Ok ? "ok  " : "FAIL", What.c_str());
  if (!Ok) ++C.Failed;
}

// A floor of 0 gives a ratio far above the limit, so the check fails instead of dividing by zero.
double RatioOf(std::size_t Bytes, std::size_t Floor) {
  return Floor == 0 ? 1e9 : static_cast<double>(Bytes) / static_cast<double>(Floor);
}

void CheckTyped(Checks& C, const char* Where, const std::vector<std::size_t>& Typed) {
  // Both limits are needed: costs of 1, 1, 1, 1 and 12 pass with median 1 and maximum 12, while a
  // single 13 fails though the median is still 1. A script that typed nothing here fails too.
  Check(C, !Typed.empty() && MedianOf(Typed) == TypedMedianBytes && MaxOf(Typed) <= MaxTypedBytes,
        std::string("bytes per character typed at ") + Where + ": median " +
            Fixed(MedianOf(Typed), 1) + " (must be 1), max " + std::to_string(MaxOf(Typed)) +
            " (at most 12)");
}

// Ours over theirs, run by run (the runs took turns): the median below 1.
void CheckBelow(Checks& C, const char* What, const std::vector<double>& Ours, const Figures& F) {
  // A program that is not installed gives no line at all, neither passed nor failed.
  if (!F.Present) return;
  // Dividing within a run cancels load that slowed both programs in that round: 2, 4 and 6 ms
  // against 4, 8 and 6 ms give 0.5, 0.5 and 1, median 0.5.
  std::vector<double> Ratios;
  for (std::size_t I = 0; I < Ours.size() && I < F.EqualKeysEach.size(); ++I) {
    // Times that are zero or were not read (-1) are left out with their partner, as they would
    // give a division by zero or a negative ratio.
    if (Ours[I] > 0 && F.EqualKeysEach[I] > 0) Ratios.push_back(Ours[I] / F.EqualKeysEach[I]);
  }
  // If no pair is left, -1 fails the test for M > 0, so missing times cannot pass as a low ratio.
  double M = Ratios.empty() ? -1 : Median(Ratios);
  Check(C, M > 0 && M < 1,
        std::string(What) + ": " + Fixed(M, 2) + " times " + F.Label + "'s, run by run (below 1)");
}

// Returns the exit status of the process: 0 when each check passed, otherwise 1.
int RunChecks(const Figures& Ours, const Figures& Naive, const Figures& Whip, const Figures& Dlg) {
  std::printf("\n");
  Checks C;
  for (const Figures* F : {&Ours, &Naive, &Whip, &Dlg}) {
    if (!F->Present) continue;
    for (const std::string& P : F->Problems) Check(C, false, F->Label + ": " + P);
    if (F->Problems.empty()) {
      Check(C, true,
            F->Label + ": session complete, exit code 0" +
                (F == &Ours || F == &Naive ? ", NLK.APP is the 294-byte example" : ""));
    }
  }
  // Against the floor as defined and against the tight one, which crosses
  // gaps at their cheapest and so can only make the ratio larger.
  for (int K = 0; K < ScreenCount; ++K) {
    // Both ratios must hold. For 490 bytes, a floor of 400 gives 1.23 and passes, but a tight
    // floor of 380 gives 1.29 and fails the screen.
    double Loose = RatioOf(Ours.ScreenBytes[K], Ours.ScreenFloor[K]);
    double Tight = RatioOf(Ours.ScreenBytes[K], Ours.ScreenTight[K]);
    // A screen with nothing on it would be a screen the session never reached.
    Check(C, Ours.ScreenTight[K] > ClearBytes && Loose <= MaxScreenRatio && Tight <= MaxScreenRatio,
          std::string(ScreenNames[K]) + ": " + Fixed(Loose, 2) + " times the floor, " +
              Fixed(Tight, 2) + " times the tight floor (each at most 1.25)");
  }
  CheckTyped(C, "line input", Ours.LineTyped);
  CheckTyped(C, "the field editor", Ours.FieldTyped);
  // The naive figures stand for one full redraw per key: a key that costs
  // more than the whole title frame (the screen with the most glyph bytes)
  // was drawn more than once.
  if (Naive.Present) {
    // The costliest key of either kind of typing. If nothing was typed this is 0, and the check
    // fails on Most > 0.
    std::size_t Most = std::max(MaxOf(Naive.LineTyped), MaxOf(Naive.FieldTyped));
    Check(C, Most > 0 && Most <= Naive.ScreenBytes[0],
          "naive render: at most one whole frame per character typed: max " + std::to_string(Most) +
              " bytes, the title's frame " + std::to_string(Naive.ScreenBytes[0]));
  }
  // Start-up and memory are held in cost_bench, with more runs.
  for (const Figures* F : {&Whip, &Dlg}) {
    CheckBelow(C, "CPU time of the start-up and the same number of keys", Ours.EqualKeysEach, *F);
  }
  std::printf("%s\n", C.Failed == 0 ? "all checks passed" : "some checks FAILED");
  return C.Failed == 0 ? 0 : 1;
}

// ---- Start --------------------------------------------------------------------

std::string FindInPath(const char* Name) {
  const char* Path = std::getenv("PATH");
  std::string P = Path != nullptr ? Path : "/usr/bin:/bin";
  std::size_t From = 0;
  // The bound includes P.size() so that an empty last entry is seen, which stands for the current
  // directory. For "/bin:" the second turn starts at 5, equal to the size, takes "." and then
  // moves on to 6, which ends the loop.
  while (From <= P.size()) {
    std::size_t To = P.find(':', From);
    if (To == std::string::npos) To = P.size();
    std::string Dir = P.substr(From, To - From);
    std::string Full = (Dir.empty() ? "." : Dir) + "/" + Name;
    if (access(Full.c_str(), X_OK) == 0) return Full;
    From = To + 1;
  }
  // An empty result means not found; main then leaves the program out.
  return "";
}

int CoreCount() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  // Counts the processors this process may run on, which can be fewer than the machine has, for
  // instance under taskset. The number of online processors is only the fallback.
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) return CPU_COUNT(&Set);
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

// Options come in pairs of name and value, and an unknown name ends the parsing. On success App
// and Naive have been rewritten as absolute paths.
bool ParseOptions(int Argc, char** Argv, Options& O) {
  for (int I = 1; I + 1 < Argc; I += 2) {
    std::string_view Name = Argv[I];
    const char* Value = Argv[I + 1];
    if (Name == "--app") {
      O.App = Value;
    } else if (Name == "--naive") {
      O.Naive = Value;
    } else if (Name == "--fixture") {
      O.Fixture = Value;
    } else if (Name == "--runs") {
      // atoi gives 0 for text that is no number, and the test below for values of 0 or less
      // refuses it.
      O.Runs = std::atoi(Value);
    } else if (Name == "--quiet-ms") {
      O.QuietMs = std::atoi(Value);
    } else {
      return false;
    }
  }
  // The program's name plus whole pairs makes Argc odd. An even count means a name without its
  // value, which the loop above stepped over in silence.
  if (Argc % 2 == 0 || O.App.empty() || O.Naive.empty() || O.Fixture.empty() || O.Runs <= 0 ||
      O.QuietMs <= 0) {
    return false;
  }
  // The programs run in a directory of their own.
  return bench::MakeAbsolute(O.App) && bench::MakeAbsolute(O.Naive);
}

}  // namespace

// Exits with 2 for bad arguments or a wrong fixture, before anything is run; otherwise with the
// result of the checks, 0 or 1.
int main(int Argc, char** Argv) {
  Options O;
  if (!ParseOptions(Argc, Argv, O)) {
    std::fprintf(stderr,
                 "usage: %s --app PATH --naive PATH --fixture PATH [--runs N] [--quiet-ms N]\n",
                 Argv[0]);
    return 2;
  }
  std::string Expected = testsupport::WholeFile(O.Fixture);
  // Tested before the runs, because a wrong fixture would otherwise show up as a fault of both
  // nlkapp builds. The message in RunChecks names the same size.
  if (Expected.size() != 294) {
    std::fprintf(stderr, "session_bench: %s is not the 294-byte example\n", O.Fixture.c_str());
    return 2;
  }

  Script Example = ExampleSession();
  Script Box = BoxSession();
  std::vector<Measuring> Ms;
  // The order of these calls is relied on below: nlkapp has index 0, the naive build 1, and the
  // installed input-box programs follow, whiptail before dialog.
  Ms.push_back(StartMeasuring("nlkapp", {O.App}, Example, true, O));
  Ms.push_back(StartMeasuring("nlkapp, naive render", {O.Naive}, Example, true, O));
  std::string WhipPath = FindInPath("whiptail");
  std::string DlgPath = FindInPath("dialog");
  if (!WhipPath.empty()) {
    Ms.push_back(StartMeasuring(
        "whiptail", {WhipPath, "--inputbox", "Describe your BBS", "10", "78"}, Box, false, O));
  }
  if (!DlgPath.empty()) {
    Ms.push_back(StartMeasuring("dialog", {DlgPath, "--inputbox", "Describe your BBS", "10", "78"},
                                Box, false, O));
  }
  // The programs take turns, run by run, the order turned round each time,
  // so that whatever else the machine does falls on all alike.
  for (int Run = 0; Run < O.Runs; ++Run) {
    for (std::size_t K = 0; K < Ms.size(); ++K) {
      // The starting place moves on by one each round: with four programs round 0 runs 0, 1, 2, 3
      // and round 1 runs 1, 2, 3, 0. The remainder makes sure that each still runs once per round.
      MeasureRun(Ms[(K + static_cast<std::size_t>(Run)) % Ms.size()], Run, Expected);
    }
  }
  Figures Ours = Finish(Ms[0]);
  Figures Naive = Finish(Ms[1]);
  Figures Whip{}, Dlg{};
  // Follows the order in which the optional programs were added: dialog is at 3 when whiptail is
  // installed and at 2 when it is not.
  std::size_t Next = 2;
  if (!WhipPath.empty()) Whip = Finish(Ms[Next++]);
  if (!DlgPath.empty()) Dlg = Finish(Ms[Next++]);

  // No keys and no texts to wait for, since this only shows what starting a process costs. It runs
  // once, so its figures are single readings and not medians.
  SessionSetup IdleSetup;
  IdleSetup.Argv = {"/bin/true"};
  IdleSetup.QuietMs = O.QuietMs;
  IdleSetup.AnswerMs = 2000;
  IdleSetup.StartMs = 2000;
  IdleSetup.StrictModel = false;
  SessionResult Idle;
  bench::RunSession(IdleSetup, Idle);

  Report(Ours, Naive, Whip, Dlg, Idle, CoreCount(), O);
  return RunChecks(Ours, Naive, Whip, Dlg);
}
