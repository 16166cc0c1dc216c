// The cost benchmark: instructions per typed key (callgrind), CPU per typed
// key against an echo floor run in the same loop, start-up and peak memory,
// for nlkapp beside whiptail and dialog, and start-up and memory against the
// recorded figures of the build of cd75f16 (bench/oldbuild.h). With --old,
// measures that build interleaved with this one and prints its figures in
// the form the header keeps. Prints a Markdown report; exits non-zero when a
// bound fails.
//
//   cost_bench --app PATH --floor PATH --fixture PATH [--old PATH] [--rounds N]
//              [--start-runs N] [--session-runs N] [--parts start,cpu,instructions]
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/callgrind.h"
#include "bench/keyscripts.h"
#include "bench/oldbuild.h"
#include "bench/ptysession.h"
#include "bench/systrace.h"
#include "tests/support/readfile.h"

namespace {

using bench::Role;
using bench::Script;
using bench::SessionResult;
using bench::SessionSetup;

// ---- Bounds --------------------------------------------------------------------

constexpr double MaxInstructionsPerKey = 10000;
// Instructions per key: the difference of these two runs over their keys.
constexpr int ShortBlocks = 2;
constexpr int LongBlocks = 12;
constexpr int CpuBlocks = 2;
// The pause between keys of the CPU runs: the answer, then this long quiet.
constexpr int CpuQuietMs = 5;

// ---- Programs ------------------------------------------------------------------

struct Program {
  std::string Label;
  std::vector<std::string> Argv;
  std::vector<std::string> ReadyTexts;  // the first screen is complete when it shows these
  Script Setup;                         // the keys that bring it to where typing is measured
  std::string EndKey;
  int ExitCode;  // after EndKey
  // Where the cursor stands once Setup is through (1-based); 0 when not looked at.
  int AtCol, AtRow;
};

Program Nlkapp(const std::string& Label, const std::string& Path, const Script& Setup, int AtCol,
               int AtRow) {
  return {
      Label, {Path}, {"Hit Enter To Continue.....", " NLK"}, Setup, std::string(bench::CtrlC), 255,
      AtCol, AtRow};
}

// Where the typing is measured: the full name's answer, and the description's field.
Program AtLineInput(const std::string& Path) {
  return Nlkapp("nlkapp, line input", Path, bench::ToLineQuestion(), 24, 5);
}

Program AtFieldEditor(const std::string& Path) {
  return Nlkapp("nlkapp, field editor", Path, bench::ToFieldEditor(), 2, 17);
}

Program InputBox(const std::string& Label, const std::string& Path) {
  return {Label,
          {Path, "--inputbox", "Describe your BBS", "10", "78"},
          {"Describe your BBS"},
          {},
          "\r",
          0,
          0,
          0};
}

Program Floor(const std::string& Path) {
  return {"echo floor", {Path}, {"echo floor"}, {}, "\r", 0, 0, 0};
}

struct Problems {
  std::vector<std::string> List;
};

void Note(Problems& P, const std::string& What) {
  if (std::find(P.List.begin(), P.List.end(), What) == P.List.end()) P.List.push_back(What);
}

SessionSetup BaseSetup(const Program& P, int QuietMs) {
  SessionSetup S;
  S.Argv = P.Argv;
  S.ReadyTexts = P.ReadyTexts;
  S.StrictModel = false;
  S.FixedLayout = true;
  S.QuietMs = QuietMs;
  S.AnswerMs = 5000;
  S.StartMs = 5000;
  return S;
}

bool RanThrough(const Program& P, const SessionResult& R, int ExitCode, Problems& Out) {
  if (!R.Problem.empty()) {
    Note(Out, P.Label + ": " + R.Problem);
    return false;
  }
  if (R.ExitCode != ExitCode) {
    Note(Out, P.Label + ": exit code " + std::to_string(R.ExitCode) + ", not " +
                  std::to_string(ExitCode));
    return false;
  }
  return true;
}

// ---- Statistics ------------------------------------------------------------------

// Between the two nearest ranks of the sorted values; -1 for none.
double Quantile(std::vector<double> V, double Q) {
  if (V.empty()) return -1;
  std::sort(V.begin(), V.end());
  double Pos = Q * static_cast<double>(V.size() - 1);
  std::size_t Lo = static_cast<std::size_t>(Pos);
  std::size_t Hi = std::min(Lo + 1, V.size() - 1);
  double Frac = Pos - static_cast<double>(Lo);
  return V[Lo] + (V[Hi] - V[Lo]) * Frac;
}

double Median(const std::vector<double>& V) {
  return Quantile(V, 0.5);
}

// How far the median moves: the runs cut, in the order they ran, into
// NoiseSlices parts, and the spread between the highest and the lowest of
// their medians.
constexpr std::size_t NoiseSlices = 5;

double Noise(const std::vector<double>& V) {
  if (V.empty()) return -1;
  std::size_t Parts = std::min(NoiseSlices, V.size());
  double Lo = 0, Hi = 0;
  for (std::size_t P = 0; P < Parts; ++P) {
    auto From = V.begin() + static_cast<std::ptrdiff_t>(P * V.size() / Parts);
    auto To = V.begin() + static_cast<std::ptrdiff_t>((P + 1) * V.size() / Parts);
    double M = Median(std::vector<double>(From, To));
    Lo = P == 0 ? M : std::min(Lo, M);
    Hi = P == 0 ? M : std::max(Hi, M);
  }
  return Hi - Lo;
}

std::string Fixed(double V, int Places) {
  if (V < 0) return "-";
  char B[64];
  std::snprintf(B, sizeof B, "%.*f", Places, V);
  return B;
}

std::string Thousands(double V) {
  if (V < 0) return "-";
  std::string Digits = std::to_string(static_cast<long long>(V + 0.5));
  std::string Out;
  for (std::size_t I = 0; I < Digits.size(); ++I) {
    if (I > 0 && (Digits.size() - I) % 3 == 0) Out += ',';
    Out += Digits[I];
  }
  return Out;
}

// ---- Checks ---------------------------------------------------------------------

struct Checks {
  int Failed = 0;
  std::vector<std::string> Lines;
};

void Check(Checks& C, bool Ok, const std::string& What) {
  C.Lines.push_back(std::string(Ok ? "ok  " : "FAIL") + " " + What);
  if (!Ok) ++C.Failed;
}

// A figure that could not be measured: said, and a failure where nothing
// may be left out (CI, or root, who can install what is missing).
void CannotMeasure(Checks& C, const std::string& What) {
  bool Strict = std::getenv("CI") != nullptr || geteuid() == 0;
  C.Lines.push_back(std::string(Strict ? "FAIL" : "skip") + " " + What);
  if (Strict) ++C.Failed;
}

// ---- Instructions per key ---------------------------------------------------------

struct Instructions {
  std::string Label;
  double PerKey;  // -1 when not measured
};

// The instructions of one run through Setup, Blocks of typing and the end.
bool CountRun(const Program& P, const std::string& Valgrind, int Blocks, int QuietMs,
              std::uint64_t& Total, Problems& Out) {
  Script Keys = P.Setup;
  bench::AddTypingBlocks(Keys, Blocks, Role::Other);
  bench::Add(Keys, P.EndKey, Role::Other);
  SessionSetup S = BaseSetup(P, QuietMs);
  S.Argv = bench::UnderCallgrind(Valgrind, P.Argv);
  S.Keys = Keys.Keys;
  S.StartMs = 60000;
  S.AnswerMs = 20000;
  S.ReadBack = bench::CallgrindOut;
  SessionResult R;
  bench::RunSession(S, R);
  if (!RanThrough(P, R, P.ExitCode, Out)) return false;
  if (!R.FileFound || !bench::TotalInstructions(R.File, Total)) {
    Note(Out, P.Label + ": callgrind wrote no total");
    return false;
  }
  return true;
}

Instructions CountPerKey(const Program& P, const std::string& Valgrind, int QuietMs,
                         Problems& Out) {
  Instructions I{P.Label, -1};
  std::uint64_t Short = 0, Long = 0;
  if (CountRun(P, Valgrind, ShortBlocks, QuietMs, Short, Out) &&
      CountRun(P, Valgrind, LongBlocks, QuietMs, Long, Out)) {
    I.PerKey = (static_cast<double>(Long) - static_cast<double>(Short)) /
               ((LongBlocks - ShortBlocks) * bench::BlockKeys);
  }
  return I;
}

// ---- CPU per key ------------------------------------------------------------------

struct CpuPerKey {
  std::string Label;
  std::vector<double> Us;       // one per round
  std::vector<double> ToFloor;  // over the echo floor's of the same round
  std::vector<double> ToWhip;   // over whiptail's of the same round
};

double CpuRun(const Program& P, Problems& Out) {
  Script Keys = P.Setup;
  int First = static_cast<int>(Keys.Keys.size());
  bench::AddTypingBlocks(Keys, CpuBlocks, Role::Other);
  int Last = static_cast<int>(Keys.Keys.size()) - 1;
  bench::Add(Keys, P.EndKey, Role::Other);
  SessionSetup S = BaseSetup(P, CpuQuietMs);
  S.Keys = Keys.Keys;
  if (First > 0) {
    S.MarkAfter.push_back(First - 1);
    S.KeepAfter.push_back(First - 1);
  }
  S.MarkAfter.push_back(Last);
  SessionResult R;
  bench::RunSession(S, R);
  if (!RanThrough(P, R, P.ExitCode, Out)) return -1;
  // The keys before the typing must have brought it where the figure says.
  if (P.AtCol > 0 && (R.KeptScreens.empty() || R.KeptScreens[0].CursorCol != P.AtCol - 1 ||
                      R.KeptScreens[0].CursorRow != P.AtRow - 1)) {
    Note(Out, P.Label + ": the typing does not start at column " + std::to_string(P.AtCol) +
                  ", row " + std::to_string(P.AtRow));
    return -1;
  }
  double From = First > 0 ? R.MarkCpuMs[0] : R.StartCpuMs;
  double To = R.MarkCpuMs.back();
  if (From < 0 || To < 0) {
    Note(Out, P.Label + ": its CPU time could not be read");
    return -1;
  }
  return (To - From) * 1000.0 / (CpuBlocks * bench::BlockKeys);
}

// ---- Start-up and memory ------------------------------------------------------------

struct StartFigures {
  std::string Label;
  std::vector<double> FirstScreenMs, CpuToFirstKeyMs, StartPeakKb, SessionPeakKb;
  // The first screen over the echo floor's start in the same round: the
  // machine's speed of the moment taken out.
  std::vector<double> FirstScreenToFloor;
};

// A start ended at the first screen; FloorMs, the echo floor's start of the
// same round (-1 for the floor itself).
double StartRun(const Program& P, double FloorMs, StartFigures& F, Problems& Out) {
  SessionSetup S = BaseSetup(P, 20);
  S.Keys = {P.EndKey};
  SessionResult R;
  bench::RunSession(S, R);
  if (!RanThrough(P, R, P.ExitCode, Out) || R.ReadyMs <= 0) return -1;
  F.FirstScreenMs.push_back(R.ReadyMs);
  if (FloorMs > 0) F.FirstScreenToFloor.push_back(R.ReadyMs / FloorMs);
  F.CpuToFirstKeyMs.push_back(R.StartCpuMs);
  F.StartPeakKb.push_back(static_cast<double>(R.StartPeakKb));
  return R.ReadyMs;
}

// One start under strace: the system calls before the first wait for a key;
// -1 when not counted.
int CountCalls(const Program& P, const std::string& Strace, Problems& Out) {
  SessionSetup S = BaseSetup(P, 20);
  S.Argv = bench::UnderStrace(Strace, P.Argv);
  S.Keys = {P.EndKey};
  S.StartMs = 20000;
  S.ReadBack = bench::TraceOut;
  SessionResult R;
  bench::RunSession(S, R);
  int Count = -1;
  if (!RanThrough(P, R, P.ExitCode, Out)) return -1;
  if (!R.FileFound || !bench::CallsBeforeKeyWait(R.File, Count)) {
    Note(Out, P.Label + ": strace shows no wait for a key");
    return -1;
  }
  return Count;
}

// The whole example session; memory read at the closing screen, once the
// file is written, before the last key ends the program.
void SessionRun(const Program& P, const std::string& Expected, StartFigures& F, Problems& Out) {
  Script Example = bench::ExampleSession();
  SessionSetup S = BaseSetup(P, CpuQuietMs);
  S.Keys = Example.Keys;
  S.MarkAfter = {static_cast<int>(Example.Keys.size()) - 2};
  S.ReadBack = "NLK.APP";
  SessionResult R;
  bench::RunSession(S, R);
  if (!RanThrough(P, R, 0, Out)) return;
  if (!R.FileFound || R.File != Expected) {
    Note(Out, P.Label + ": NLK.APP is not the example");
    return;
  }
  F.SessionPeakKb.push_back(static_cast<double>(R.MarkPeakKb[0]));
}

// ---- Options -------------------------------------------------------------------

struct Options {
  std::string App, Floor, Fixture, Old;
  int Rounds = 20;
  int StartRuns = 100;
  int SessionRuns = 5;
  int QuietMs = 20;
  std::string Parts = "start,cpu,instructions";  // which measurements to make
};

bool ParseOptions(int Argc, char** Argv, Options& O) {
  for (int I = 1; I + 1 < Argc; I += 2) {
    std::string_view Name = Argv[I];
    const char* Value = Argv[I + 1];
    if (Name == "--app") {
      O.App = Value;
    } else if (Name == "--floor") {
      O.Floor = Value;
    } else if (Name == "--fixture") {
      O.Fixture = Value;
    } else if (Name == "--old") {
      O.Old = Value;
    } else if (Name == "--rounds") {
      O.Rounds = std::atoi(Value);
    } else if (Name == "--start-runs") {
      O.StartRuns = std::atoi(Value);
    } else if (Name == "--session-runs") {
      O.SessionRuns = std::atoi(Value);
    } else if (Name == "--parts") {
      O.Parts = Value;
    } else {
      return false;
    }
  }
  if (Argc % 2 == 0 || O.App.empty() || O.Floor.empty() || O.Fixture.empty() || O.Rounds <= 0 ||
      O.StartRuns <= 0 || O.SessionRuns <= 0) {
    return false;
  }
  // The programs run in a directory of their own.
  return bench::MakeAbsolute(O.App) && bench::MakeAbsolute(O.Floor) &&
         (O.Old.empty() || bench::MakeAbsolute(O.Old));
}

std::string FindInPath(const char* Name) {
  const char* Path = std::getenv("PATH");
  std::string P = Path != nullptr ? Path : "/usr/bin:/bin";
  std::size_t From = 0;
  while (From <= P.size()) {
    std::size_t To = P.find(':', From);
    if (To == std::string::npos) To = P.size();
    std::string Dir = P.substr(From, To - From);
    std::string Full = (Dir.empty() ? "." : Dir) + "/" + Name;
    if (access(Full.c_str(), X_OK) == 0) return Full;
    From = To + 1;
  }
  return "";
}

// ---- The run -------------------------------------------------------------------

struct Tools {
  std::string Whiptail, Dialog, Valgrind, Strace;
};

void MeasureInstructions(const Options& O, const Tools& T, Problems& Out, Checks& C) {
  if (T.Valgrind.empty()) {
    CannotMeasure(C, "instructions per key: valgrind is not installed");
    return;
  }
  std::vector<Program> Ps = {AtLineInput(O.App), AtFieldEditor(O.App)};
  if (!T.Whiptail.empty()) Ps.push_back(InputBox("whiptail", T.Whiptail));
  if (!T.Dialog.empty()) Ps.push_back(InputBox("dialog", T.Dialog));
  std::vector<Instructions> Got;
  for (const Program& P : Ps) Got.push_back(CountPerKey(P, T.Valgrind, O.QuietMs, Out));

  std::printf(
      "Instructions per typed key (callgrind, user space): the difference of a %d-key and a "
      "%d-key run over the %d keys between, in blocks of 50 letters then 50 Backspaces.\n\n",
      LongBlocks * bench::BlockKeys, ShortBlocks * bench::BlockKeys,
      (LongBlocks - ShortBlocks) * bench::BlockKeys);
  std::printf("| Program, typed into | instructions per key |\n|---|---:|\n");
  for (const Instructions& I : Got) {
    std::printf("| %s | %s |\n", I.Label.c_str(), Thousands(I.PerKey).c_str());
  }
  std::printf("\n");
  for (std::size_t K = 0; K < 2; ++K) {
    Check(C, Got[K].PerKey >= 0 && Got[K].PerKey <= MaxInstructionsPerKey,
          "instructions per key, " + Got[K].Label + ": " + Thousands(Got[K].PerKey) + " (at most " +
              Thousands(MaxInstructionsPerKey) + ")");
  }
}

void MeasureCpu(const Options& O, const Tools& T, Problems& Out, Checks& C) {
  std::vector<Program> Ps = {Floor(O.Floor), AtLineInput(O.App), AtFieldEditor(O.App)};
  constexpr std::size_t WhipAt = 3;
  if (!T.Whiptail.empty()) Ps.push_back(InputBox("whiptail", T.Whiptail));
  if (!T.Dialog.empty()) Ps.push_back(InputBox("dialog", T.Dialog));
  bool WithWhip = !T.Whiptail.empty();
  std::vector<CpuPerKey> Got(Ps.size());
  for (std::size_t I = 0; I < Ps.size(); ++I) Got[I].Label = Ps[I].Label;
  // Interleaved, so that whatever else the machine does falls on all alike;
  // the ratios are taken within a round, where the load is the same.
  for (int Round = 0; Round < O.Rounds; ++Round) {
    std::vector<double> Us(Ps.size());
    for (std::size_t I = 0; I < Ps.size(); ++I) Us[I] = CpuRun(Ps[I], Out);
    for (std::size_t I = 0; I < Ps.size(); ++I) {
      if (Us[I] < 0) continue;
      Got[I].Us.push_back(Us[I]);
      if (Us[0] > 0) Got[I].ToFloor.push_back(Us[I] / Us[0]);
      if (WithWhip && Us[WhipAt] > 0) Got[I].ToWhip.push_back(Us[I] / Us[WhipAt]);
    }
  }
  std::printf(
      "CPU per typed key (user + system, from /proc/PID/schedstat) over %d keys in blocks of 50 "
      "letters then 50 Backspaces, each answer followed by %d ms of quiet; %d rounds, each "
      "program once a round. The echo floor reads one key and writes one byte. Medians; the "
      "ratios are taken within each round; noise is how far the median moves, as for start-up.\n\n",
      CpuBlocks * bench::BlockKeys, CpuQuietMs, O.Rounds);
  std::printf("| Program, typed into | CPU per key (µs) | noise | times the floor | noise |%s\n",
              WithWhip ? " times whiptail's | noise |" : "");
  std::printf("|---|---:|---:|---:|---:|%s\n", WithWhip ? "---:|---:|" : "");
  for (const CpuPerKey& G : Got) {
    std::printf("| %s | %s | %s | %s | %s |", G.Label.c_str(), Fixed(Median(G.Us), 1).c_str(),
                Fixed(Noise(G.Us), 1).c_str(), Fixed(Median(G.ToFloor), 2).c_str(),
                Fixed(Noise(G.ToFloor), 2).c_str());
    if (WithWhip) {
      std::printf(" %s | %s |", Fixed(Median(G.ToWhip), 2).c_str(),
                  Fixed(Noise(G.ToWhip), 2).c_str());
    }
    std::printf("\n");
  }
  std::printf("\n");
  if (!WithWhip) {
    CannotMeasure(C, "CPU per key below whiptail's: whiptail is not installed");
    return;
  }
  for (std::size_t K = 1; K <= 2; ++K) {
    double M = Median(Got[K].ToWhip);
    Check(C, M > 0 && M < 1,
          "CPU per key, " + Got[K].Label + ": " + Fixed(M, 2) + " times whiptail's (below 1); " +
              Fixed(Median(Got[K].ToFloor), 2) + " times the echo floor, whiptail " +
              Fixed(Median(Got[WhipAt].ToFloor), 2));
  }
}

void StartRow(const char* Name, const std::vector<double>& V, int Places,
              const std::vector<double>* Old) {
  std::printf("| %s | %s | %s |", Name, Fixed(Median(V), Places).c_str(),
              Fixed(Noise(V), Places).c_str());
  if (Old != nullptr) {
    double M = Median(*Old);
    std::printf(" %s | %s | %s |", Fixed(M, Places).c_str(), Fixed(Noise(*Old), Places).c_str(),
                M > 0 && Median(V) >= 0 ? Fixed(Median(V) / M, 2).c_str() : "-");
  }
  std::printf("\n");
}

void CheckNotAbove(Checks& C, const char* What, const std::vector<double>& V,
                   const bench::RecordedFigure& Bound, int Places) {
  double M = Median(V);
  Check(C, M >= 0 && Bound.Median > 0 && M <= Bound.Median + Bound.Noise,
        std::string(What) + ": " + Fixed(M, Places) + " (noise " + Fixed(Noise(V), Places) +
            "), not above cd75f16's " + Fixed(Bound.Median, Places) + " + noise " +
            Fixed(Bound.Noise, Places));
}

std::string Figure(const std::vector<double>& V) {
  return "{" + Fixed(Median(V), 3) + ", " + Fixed(Noise(V), 3) + "}";
}

void PrintRecord(const StartFigures& Old, const StartFigures& Floor, const Options& O) {
  std::printf(
      "\nThe cd75f16 build's figures, as bench/oldbuild.h keeps them:\n\n```\n"
      "constexpr OldBuildFigures OldBuild = {\n    \"WHEN\", %d, %d, %s, %s, %s, %s, %s, %s,\n"
      "};\n```\n",
      O.StartRuns, O.SessionRuns, Figure(Old.FirstScreenMs).c_str(),
      Figure(Old.FirstScreenToFloor).c_str(), Figure(Old.CpuToFirstKeyMs).c_str(),
      Figure(Old.StartPeakKb).c_str(), Figure(Old.SessionPeakKb).c_str(),
      Figure(Floor.FirstScreenMs).c_str());
}

std::string Recorded(const bench::RecordedFigure& F, int Places) {
  return Fixed(F.Median, Places) + " (noise " + Fixed(F.Noise, Places) + ")";
}

void MeasureStart(const Options& O, const Tools& T, const std::string& Expected, Problems& Out,
                  Checks& C) {
  Program Today = Nlkapp("nlkapp", O.App, {}, 0, 0);
  Program Old = Nlkapp("nlkapp, cd75f16", O.Old, {}, 0, 0);
  Program EchoFloor = Floor(O.Floor);
  StartFigures FT{"nlkapp", {}, {}, {}, {}, {}}, FO{"cd75f16", {}, {}, {}, {}, {}},
      FF{"echo floor", {}, {}, {}, {}, {}};
  bool WithOld = !O.Old.empty();
  // Interleaved, the order turned round every run so that neither build is
  // always the first after the floor.
  for (int Run = 0; Run < O.StartRuns; ++Run) {
    double FloorMs = StartRun(EchoFloor, -1, FF, Out);
    if (WithOld && Run % 2 == 1) StartRun(Old, FloorMs, FO, Out);
    StartRun(Today, FloorMs, FT, Out);
    if (WithOld && Run % 2 == 0) StartRun(Old, FloorMs, FO, Out);
  }
  for (int Run = 0; Run < O.SessionRuns; ++Run) {
    if (WithOld && Run % 2 == 1) SessionRun(Old, Expected, FO, Out);
    SessionRun(Today, Expected, FT, Out);
    if (WithOld && Run % 2 == 0) SessionRun(Old, Expected, FO, Out);
  }

  std::printf(
      "Start-up and memory: medians of %d starts (each ended by Ctrl-C at the title) and of %d "
      "whole example sessions%s; noise is how far the median moves (the spread of the "
      "medians of five slices of the runs). Each round starts the echo floor too: it shows its "
      "first screen in %s ms "
      "(noise %s). Peak memory is the program's own VmHWM (from its exec on).\n\n",
      O.StartRuns, O.SessionRuns, WithOld ? ", the cd75f16 build interleaved" : "",
      Fixed(Median(FF.FirstScreenMs), 2).c_str(), Fixed(Noise(FF.FirstScreenMs), 2).c_str());
  const std::vector<double>* None = nullptr;
  if (WithOld) {
    std::printf("| | nlkapp | noise | cd75f16 | noise | ratio |\n|---|---:|---:|---:|---:|---:|\n");
  } else {
    std::printf("| | nlkapp | noise |\n|---|---:|---:|\n");
  }
  StartRow("start to first complete screen (ms)", FT.FirstScreenMs, 2,
           WithOld ? &FO.FirstScreenMs : None);
  StartRow("the same, times the echo floor's start", FT.FirstScreenToFloor, 2,
           WithOld ? &FO.FirstScreenToFloor : None);
  StartRow("CPU time to the first key (ms)", FT.CpuToFirstKeyMs, 2,
           WithOld ? &FO.CpuToFirstKeyMs : None);
  StartRow("peak resident memory at the first key (KiB)", FT.StartPeakKb, 0,
           WithOld ? &FO.StartPeakKb : None);
  StartRow("peak resident memory, whole session (KiB)", FT.SessionPeakKb, 0,
           WithOld ? &FO.SessionPeakKb : None);
  if (!T.Strace.empty()) {
    int Today = CountCalls(Nlkapp("nlkapp", O.App, {}, 0, 0), T.Strace, Out);
    std::printf("| system calls before the first wait for a key (strace) | %d | |", Today);
    if (WithOld) {
      int Then = CountCalls(Nlkapp("nlkapp, cd75f16", O.Old, {}, 0, 0), T.Strace, Out);
      std::printf(" %d | | %s |", Then,
                  Then > 0 ? Fixed(static_cast<double>(Today) / Then, 2).c_str() : "-");
    }
    std::printf("\n");
  }

  const bench::OldBuildFigures& B = bench::OldBuild;
  std::printf(
      "\nRecorded for cd75f16 (%s; %d starts, %d sessions): first complete screen %s ms, "
      "%s times the echo floor's start of %s ms; CPU to the first key %s ms; peak memory %s "
      "KiB at the first key, %s KiB over the session.\n",
      B.When, B.StartRuns, B.SessionRuns, Recorded(B.FirstScreenMs, 2).c_str(),
      Recorded(B.FirstScreenToFloor, 2).c_str(), Recorded(B.FloorStartMs, 2).c_str(),
      Recorded(B.CpuToFirstKeyMs, 2).c_str(), Recorded(B.StartPeakKb, 0).c_str(),
      Recorded(B.SessionPeakKb, 0).c_str());
  if (WithOld) PrintRecord(FO, FF, O);
  std::printf("\n");

  // The first screen is held against the floor of the same run: milliseconds
  // on their own would say more about the machine's load than the program.
  CheckNotAbove(C, "first complete screen, times the echo floor's start", FT.FirstScreenToFloor,
                B.FirstScreenToFloor, 2);
  CheckNotAbove(C, "peak resident memory, whole session (KiB)", FT.SessionPeakKb, B.SessionPeakKb,
                0);
}

}  // namespace

int main(int Argc, char** Argv) {
  Options O;
  if (!ParseOptions(Argc, Argv, O)) {
    std::fprintf(stderr,
                 "usage: %s --app PATH --floor PATH --fixture PATH [--old PATH] [--rounds N] "
                 "[--start-runs N] [--session-runs N] [--parts start,cpu,instructions]\n",
                 Argv[0]);
    return 2;
  }
  std::string Expected = testsupport::WholeFile(O.Fixture);
  if (Expected.size() != 294) {
    std::fprintf(stderr, "cost_bench: %s is not the 294-byte example\n", O.Fixture.c_str());
    return 2;
  }
  Tools T{FindInPath("whiptail"), FindInPath("dialog"), FindInPath("valgrind"),
          FindInPath("strace")};
  std::printf(
      "Pseudo-terminal of 80 x 25, TERM=xterm-256color, LANG=C.UTF-8; one key at a time. "
      "Cores (nproc): %ld.\n\n",
      sysconf(_SC_NPROCESSORS_ONLN));
  Problems Out;
  Checks C;
  auto Wanted = [&](const char* Part) { return O.Parts.find(Part) != std::string::npos; };
  if (Wanted("start")) MeasureStart(O, T, Expected, Out, C);
  if (Wanted("cpu")) MeasureCpu(O, T, Out, C);
  if (Wanted("instructions")) MeasureInstructions(O, T, Out, C);
  if (T.Whiptail.empty() || T.Dialog.empty()) {
    std::printf("(whiptail or dialog is not installed: no comparison with it.)\n\n");
  }
  for (const std::string& P : Out.List) Check(C, false, P);
  for (const std::string& L : C.Lines) std::printf("%s\n", L.c_str());
  std::printf("%s\n", C.Failed == 0 ? "all checks passed" : "some checks FAILED");
  return C.Failed == 0 ? 0 : 1;
}
