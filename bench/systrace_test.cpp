// The system calls counted up to the first wait for a key.
#include "bench/systrace.h"

#include <gtest/gtest.h>

namespace {

TEST(Systrace, CountsCallsBeforeTheFirstWaitWithNoTimeLimit) {
  struct Case {
    const char* Trace;
    bool Found;
    int Count;
  };
  const Case Cases[] = {
      // A poll with a time limit, a read of another descriptor and strace's
      // own lines are not the wait; the poll with none is, whatever it watches.
      {"execve(\"/x\", [\"x\"], 0x7ffd /* 3 vars */) = 0\n"
       "read(3, \"\\177ELF\", 832) = 832\n"
       "poll([{fd=0, events=POLLIN}], 1, 0) = 0 (Timeout)\n"
       "--- SIGWINCH {si_signo=SIGWINCH} ---\n"
       "write(5, \"\\33[2J\", 4) = 4\n"
       "poll([{fd=3, events=POLLIN}, {fd=6, events=POLLIN}], 2, -1) = 1\n"
       "read(6, \"\\r\", 256) = 1\n",
       true, 4},
      {"brk(NULL) = 0x5555\nppoll([{fd=6, events=POLLIN}], 1, NULL, NULL, 8) = 1\n", true, 1},
      {"brk(NULL) = 0x5555\nread(0, \"a\", 1) = 1\n", true, 1},
      // A timeout of 100 ms and a read of descriptor 10 do not wait for a key.
      {"poll([{fd=6, events=POLLIN}], 1, 100) = 0 (Timeout)\nread(10, \"\", 1) = 0\n"
       "+++ exited with 0 +++\n",
       false, -1},
  };
  for (const Case& C : Cases) {
    int Count = -1;
    EXPECT_EQ(bench::CallsBeforeKeyWait(C.Trace, Count), C.Found) << C.Trace;
    EXPECT_EQ(Count, C.Count) << C.Trace;
  }
}

}  // namespace
