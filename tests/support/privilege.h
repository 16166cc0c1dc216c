// Tests that only root can run (other users' files, setpriv, mounts): a
// normal user's run skips them and says why; root runs them, and under CI
// (the variable CI set and not empty) a missing root is a failure, so that
// no check goes unproven there.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

inline bool UnderCi() {
  const char* Ci = std::getenv("CI");
  return Ci != nullptr && *Ci != '\0';
}

}  // namespace testsupport

// In a test or its fixture's SetUp: skips (or under CI fails) the test unless
// the process is root; Why says what the test needs root for.
#define NLK_REQUIRE_ROOT(Why)                                                             \
  do {                                                                                    \
    if (geteuid() != 0) {                                                                 \
      if (testsupport::UnderCi()) {                                                       \
        GTEST_FAIL() << "needs root (" << Why << "); CI is set, so it may not skip";      \
      } else {                                                                            \
        GTEST_SKIP() << "needs root (" << Why << "); the full set of tests runs as root"; \
      }                                                                                   \
    }                                                                                     \
  } while (0)
