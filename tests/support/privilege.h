// Tests that cannot run on every machine or for every user (root for other
// users' files, setpriv, mounts): a normal user's run skips them and says
// why; as root, or under CI (the variable CI set and not empty), a test that
// cannot run is a failure, so that no check goes unproven there.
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

// In a test or its fixture's SetUp: the test cannot run here, for the reason
// Why; it is skipped, but fails as root or under CI, where all must run.
#define NLK_CANNOT_RUN(Why)                                                \
  do {                                                                     \
    if (geteuid() == 0 || testsupport::UnderCi()) {                        \
      GTEST_FAIL() << Why << " (as root or under CI a test may not skip)"; \
    } else {                                                               \
      GTEST_SKIP() << "skipped: " << Why;                                  \
    }                                                                      \
  } while (0)

// Skips (or under CI fails) the test unless the process is root; Why says
// what the test needs root for.
#define NLK_REQUIRE_ROOT(Why)                                         \
  do {                                                                \
    if (geteuid() != 0) NLK_CANNOT_RUN("needs root (" << Why << ")"); \
  } while (0)
