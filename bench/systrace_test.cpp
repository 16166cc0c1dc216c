// The system calls counted up to the first wait for a key.
#include "bench/systrace.h"

#include <gtest/gtest.h>

namespace {

TEST(Systrace, CountsCallsBeforeTheFirstWaitOnStandardInput) {
  struct Case {
    const char* Trace;
    bool Found;
    int Count;
  };
  const Case Cases[] = {
      // A poll of other descriptors, a read of another and strace's own
      // lines are not the wait; the poll that watches descriptor 0 is.
      {"execve(\"/x\", [\"x\"], 0x7ffd /* 3 vars */) = 0\n"
       "read(3, \"\\177ELF\", 832) = 832\n"
       "poll([{fd=3, events=POLLIN}], 1, 0) = 0 (Timeout)\n"
       "--- SIGWINCH {si_signo=SIGWINCH} ---\n"
       "write(5, \"\\33[2J\", 4) = 4\n"
       "poll([{fd=3, events=POLLIN}, {fd=0, events=POLLIN}], 2, -1) = 1\n"
       "read(0, \"\\r\", 256) = 1\n",
       true, 4},
      {"brk(NULL) = 0x5555\nread(0, \"a\", 1) = 1\n", true, 1},
      // A descriptor 10 is not descriptor 0.
      {"brk(NULL) = 0x5555\npoll([{fd=10, events=POLLIN}], 1, -1) = 1\n+++ exited with 0 +++\n",
       false, -1},
  };
  for (const Case& C : Cases) {
    int Count = -1;
    EXPECT_EQ(bench::CallsBeforeKeyWait(C.Trace, Count), C.Found) << C.Trace;
    EXPECT_EQ(Count, C.Count) << C.Trace;
  }
}

}  // namespace
