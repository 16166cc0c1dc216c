// The bound of nlkapp's peak memory over the example session: what this
// build measured in cost_bench (scripts/bench.sh prints the figure in this
// form), address randomisation on, as users run the program. It moves the
// peak by some hundred KiB from run to run, so the figure is a median with
// its noise: how far the median moved between five slices of the runs (the
// largest of three runs; their medians were 2206 to 2210).
#pragma once

namespace bench {

struct RecordedFigure {
  double Median;
  double Noise;
};

struct RecordedFigures {
  const char* When;  // the run that measured them
  int SessionRuns;
  RecordedFigure SessionPeakKb;  // VmHWM at the closing screen of the example session
};

constexpr RecordedFigures Recorded = {
    "2027-01-03 19:33 UTC, 15 cores, load about 3",
    20,
    {2208, 110},
};

}  // namespace bench
