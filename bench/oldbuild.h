// The bounds of start-up and memory: what the build of cd75f16 measured in
// cost_bench, interleaved with the build of main of 25 December 2026 (scripts/bench.sh --old
// prints these lines), with address randomisation off. Medians, each with
// the noise seen: how far the median moved between five slices of the runs.
#pragma once

namespace bench {

struct RecordedFigure {
  double Median;
  double Noise;
};

struct OldBuildFigures {
  const char* When;                   // the run that measured them
  int StartRuns, SessionRuns;         // runs of each
  RecordedFigure FirstScreenMs;       // start to the first complete screen
  RecordedFigure FirstScreenToFloor;  // the same over the echo floor's, round by round
  RecordedFigure CpuToFirstKeyMs;
  RecordedFigure StartPeakKb;    // VmHWM when the first key is due
  RecordedFigure SessionPeakKb;  // VmHWM at the closing screen of the example session
  RecordedFigure FloorStartMs;   // the echo floor's start in the same run, for scale
};

constexpr OldBuildFigures OldBuild = {
    "2026-12-25 21:17 UTC, 15 cores, load 6",
    200,
    5,
    {1.943, 0.205},
    {1.177, 0.025},
    {1.397, 0.141},
    {1916.000, 0.000},
    {2112.000, 0.000},
    {1.649, 0.210},
};

}  // namespace bench
