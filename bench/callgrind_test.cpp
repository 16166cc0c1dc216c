// The instruction total read from what callgrind writes.
#include "bench/callgrind.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Callgrind, TotalComesFromTheSummaryOrTotalsLine) {
  struct Case {
    const char* Contents;
    bool Found;
    std::uint64_t Total;
  };
  const Case Cases[] = {
      {"# callgrind format\nversion: 1\nevents: Ir\nsummary: 5233783\nfl=(1) x.c\n", true, 5233783},
      {"events: Ir\nfn=(1) main\n16 4\n\ntotals: 812\n", true, 812},
      // Costs of lines and an empty figure are not the total.
      {"events: Ir\nfn=(1) main\n16 4\nsummary:\n", false, 0},
      {"", false, 0},
  };
  for (const Case& C : Cases) {
    std::uint64_t Total = 0;
    EXPECT_EQ(bench::TotalInstructions(C.Contents, Total), C.Found) << C.Contents;
    EXPECT_EQ(Total, C.Total) << C.Contents;
  }
}

}  // namespace
