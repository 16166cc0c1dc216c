// The cost benchmark: instructions per typed key (callgrind), CPU per typed
// key against an echo floor run in the same loop, start-up and peak memory,
// for nlkapp beside whiptail and dialog, interleaved, and the peak memory
// against this build's recorded figure (bench/recorded.h), which it prints
// again in the form the header keeps. With --old, measures the build of
// cd75f16 interleaved with the others as well. Prints a Markdown report;
// exits non-zero when a bound fails.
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
#include "bench/ptysession.h"
#include "bench/recorded.h"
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
  // nlkapp's figure over this program's in the same round.
  std::vector<double> OursFirstScreenOver, OursPeakOver;
};

// A start ended at the first screen; FloorMs, the echo floor's start of the
// same round (-1 for the floor itself). Returns the first screen's time, -1
// when the start failed.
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

// A whole session, nlkapp's example (Expected, the file it must write) or
// another program's input box (Expected empty); memory read before the last
// key, at nlkapp's closing screen once NLK.APP is written. Returns the peak,
// -1 when the session failed.
double SessionRun(const Program& P, const std::string& Expected, StartFigures& F, Problems& Out) {
  bool Ours = !Expected.empty();
  Script Keys = Ours ? bench::ExampleSession() : bench::BoxSession();
  SessionSetup S = BaseSetup(P, CpuQuietMs);
  S.Keys = Keys.Keys;
  S.MarkAfter = {static_cast<int>(Keys.Keys.size()) - 2};
  if (Ours) S.ReadBack = "NLK.APP";
  SessionResult R;
  bench::RunSession(S, R);
  if (!RanThrough(P, R, 0, Out)) return -1;
  if (Ours && (!R.FileFound || R.File != Expected)) {
    Note(Out, P.Label + ": NLK.APP is not the example");
    return -1;
  }
  if (R.MarkPeakKb.empty() || R.MarkPeakKb[0] <= 0) {
    Note(Out, P.Label + ": its peak memory could not be read");
    return -1;
  }
  F.SessionPeakKb.push_back(static_cast<double>(R.MarkPeakKb[0]));
  return static_cast<double>(R.MarkPeakKb[0]);
}

// ---- Options -------------------------------------------------------------------

struct Options {
  std::string App, Floor, Fixture, Old;
  int Rounds = 20;
  int StartRuns = 100;
  int SessionRuns = 20;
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

std::string Figure(const std::vector<double>& V) {
  return "{" + Fixed(Median(V), 0) + ", " + Fixed(Noise(V), 0) + "}";
}

void StartRow(const char* Name, std::vector<double> StartFigures::*Field,
              const std::vector<StartFigures>& Fs, int Places) {
  std::printf("| %s |", Name);
  for (const StartFigures& F : Fs) {
    std::printf(" %s | %s |", Fixed(Median(F.*Field), Places).c_str(),
                Fixed(Noise(F.*Field), Places).c_str());
  }
  std::printf("\n");
}

void CheckBelowOne(Checks& C, const std::string& What, const std::vector<double>& Ratios) {
  double M = Median(Ratios);
  Check(C, M > 0 && M < 1,
        What + ": " + Fixed(M, 2) + " (noise " + Fixed(Noise(Ratios), 2) + "), below 1");
}

void MeasureStart(const Options& O, const Tools& T, const std::string& Expected, Problems& Out,
                  Checks& C) {
  // nlkapp first, then the others it is held against, then the old build.
  std::vector<Program> Ps = {Nlkapp("nlkapp", O.App, {}, 0, 0)};
  if (!T.Whiptail.empty()) Ps.push_back(InputBox("whiptail", T.Whiptail));
  if (!T.Dialog.empty()) Ps.push_back(InputBox("dialog", T.Dialog));
  std::size_t Others = Ps.size();
  if (!O.Old.empty()) Ps.push_back(Nlkapp("cd75f16", O.Old, {}, 0, 0));
  Program EchoFloor = Floor(O.Floor);
  StartFigures FF{"echo floor", {}, {}, {}, {}, {}, {}, {}};
  std::vector<StartFigures> Fs(Ps.size());
  for (std::size_t I = 0; I < Ps.size(); ++I) Fs[I].Label = Ps[I].Label;
  // Interleaved, so that whatever else the machine does falls on all alike,
  // and the order turned round every round so that no program is always the
  // first after the floor; nlkapp's ratios are taken within the round.
  std::vector<double> Got(Ps.size());
  auto Ratios = [&](std::vector<double> StartFigures::*Into) {
    for (std::size_t I = 1; I < Others; ++I) {
      if (Got[0] > 0 && Got[I] > 0) (Fs[I].*Into).push_back(Got[0] / Got[I]);
    }
  };
  for (int Run = 0; Run < O.StartRuns; ++Run) {
    double FloorMs = StartRun(EchoFloor, -1, FF, Out);
    for (std::size_t K = 0; K < Ps.size(); ++K) {
      std::size_t I = (K + static_cast<std::size_t>(Run)) % Ps.size();
      Got[I] = StartRun(Ps[I], FloorMs, Fs[I], Out);
    }
    Ratios(&StartFigures::OursFirstScreenOver);
  }
  for (int Run = 0; Run < O.SessionRuns; ++Run) {
    for (std::size_t K = 0; K < Ps.size(); ++K) {
      std::size_t I = (K + static_cast<std::size_t>(Run)) % Ps.size();
      Got[I] = SessionRun(Ps[I], I == 0 || I >= Others ? Expected : "", Fs[I], Out);
    }
    Ratios(&StartFigures::OursPeakOver);
  }

  std::printf(
      "Start-up and memory: medians of %d rounds of starts (each ended at the first screen, "
      "nlkapp's by Ctrl-C at the title) and of %d rounds of whole sessions (nlkapp's example "
      "session, the others' input box), the programs interleaved; noise is how far the median "
      "moves (the spread of the medians of five slices of the runs). Each round of starts "
      "begins with the echo floor, which shows its first screen in %s ms (noise %s). Peak "
      "memory is the program's own VmHWM (from its exec on), read before the session's last "
      "key; address randomisation is on, as users run the programs.\n\n",
      O.StartRuns, O.SessionRuns, Fixed(Median(FF.FirstScreenMs), 2).c_str(),
      Fixed(Noise(FF.FirstScreenMs), 2).c_str());
  std::printf("| |");
  for (const StartFigures& F : Fs) std::printf(" %s | noise |", F.Label.c_str());
  std::printf("\n|---|");
  for (std::size_t I = 0; I < Fs.size(); ++I) std::printf("---:|---:|");
  std::printf("\n");
  StartRow("start to first complete screen (ms)", &StartFigures::FirstScreenMs, Fs, 2);
  StartRow("the same, times the echo floor's start", &StartFigures::FirstScreenToFloor, Fs, 2);
  StartRow("CPU time to the first key (ms)", &StartFigures::CpuToFirstKeyMs, Fs, 2);
  StartRow("peak resident memory at the first key (KiB)", &StartFigures::StartPeakKb, Fs, 0);
  StartRow("peak resident memory, whole session (KiB)", &StartFigures::SessionPeakKb, Fs, 0);
  if (!T.Strace.empty()) {
    std::printf("| system calls before the first wait for a key (strace) |");
    for (std::size_t I = 0; I < Ps.size(); ++I) {
      bool Ours = I == 0 || I >= Others;
      std::printf(Ours ? " %d | |" : " | |", Ours ? CountCalls(Ps[I], T.Strace, Out) : 0);
    }
    std::printf("\n");
  }
  if (Others > 1) {
    std::printf(
        "\nnlkapp's figure over the other program's, within each round:\n\n| nlkapp over |");
    for (std::size_t I = 1; I < Others; ++I) std::printf(" %s | noise |", Fs[I].Label.c_str());
    std::printf("\n|---|");
    for (std::size_t I = 1; I < Others; ++I) std::printf("---:|---:|");
    std::printf("\n| start to first complete screen |");
    for (std::size_t I = 1; I < Others; ++I) {
      std::printf(" %s | %s |", Fixed(Median(Fs[I].OursFirstScreenOver), 2).c_str(),
                  Fixed(Noise(Fs[I].OursFirstScreenOver), 2).c_str());
    }
    std::printf("\n| peak resident memory, whole session |");
    for (std::size_t I = 1; I < Others; ++I) {
      std::printf(" %s | %s |", Fixed(Median(Fs[I].OursPeakOver), 2).c_str(),
                  Fixed(Noise(Fs[I].OursPeakOver), 2).c_str());
    }
    std::printf("\n");
  }
  const bench::RecordedFigures& B = bench::Recorded;
  std::printf(
      "\nRecorded for this build (%s; %d sessions): peak memory over the session %s (noise "
      "%s) KiB. Today's figure, as bench/recorded.h keeps it: %d sessions, SessionPeakKb %s.\n\n",
      B.When, B.SessionRuns, Fixed(B.SessionPeakKb.Median, 0).c_str(),
      Fixed(B.SessionPeakKb.Noise, 0).c_str(), O.SessionRuns, Figure(Fs[0].SessionPeakKb).c_str());

  // Held as ratios within a round: milliseconds on their own would say more
  // about the machine's load than the program.
  for (std::size_t I = 1; I < Others; ++I) {
    CheckBelowOne(C, "first complete screen, times " + Fs[I].Label + "'s",
                  Fs[I].OursFirstScreenOver);
    CheckBelowOne(C, "peak resident memory, whole session, times " + Fs[I].Label + "'s",
                  Fs[I].OursPeakOver);
  }
  if (T.Whiptail.empty() || T.Dialog.empty()) {
    CannotMeasure(C, "start-up and memory against whiptail and dialog: one is not installed");
  }
  // Address randomisation moves the peak from run to run: the bound is the
  // recorded median plus the noise seen then.
  double M = Median(Fs[0].SessionPeakKb);
  Check(C, M > 0 && M <= B.SessionPeakKb.Median + B.SessionPeakKb.Noise,
        "peak resident memory, whole session (KiB): " + Fixed(M, 0) + " (noise " +
            Fixed(Noise(Fs[0].SessionPeakKb), 0) + "), not above this build's recorded " +
            Fixed(B.SessionPeakKb.Median, 0) + " + noise " + Fixed(B.SessionPeakKb.Noise, 0));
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
