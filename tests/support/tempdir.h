// Scratch directories for tests: under $TMPDIR, or /tmp when it is not set,
// so that a test run writes nowhere else.
#pragma once
#include <stdlib.h>

#include <string>

namespace testsupport {

// A new directory Prefix-XXXXXX (mkdtemp); empty when none could be made.
inline std::string MakeTempDir(const std::string& Prefix) {
  const char* Base = getenv("TMPDIR");
  std::string Path =
      std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/" + Prefix + "-XXXXXX";
  if (mkdtemp(Path.data()) == nullptr) return "";
  return Path;
}

}  // namespace testsupport
