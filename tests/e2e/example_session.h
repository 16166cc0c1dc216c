// The example session of tests/fixtures/example.app: the keys that type it
// and the file it writes.
#pragma once
#include <string>

#include "tests/e2e/tmux_harness.h"

namespace e2e {

// From the title to the end of the second screen, '\n' for Enter, with Name
// for the sysop's name.
inline std::string ExampleKeys(const std::string& Name = "Pat Example") {
  std::string K = "\nn" + Name + "\n";
  for (const char* T : {"The Example Board", "Sam Sample", "123 Any Street", "Sampletown",
                        "Anystate", "A1B 2C3", "555-0134", "555-0187", ""}) {
    K += std::string(T) + "\n";
  }
  K += "yYyyNnnnn\n2\nExample BBS 1.0\nyExample Mail Door\n18\nNone\nnAny nearby hub\n";
  K += "A friendly board for programmers and readers of science fiction.\n03-15-1994\n\n";
  return K;
}

inline std::string ExampleFile() {
  std::string Text;
  EXPECT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Text));
  return Text;
}

}  // namespace e2e
