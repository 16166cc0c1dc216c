// A whole file's bytes, for the tests, benchmarks and tools that read what a
// run left behind.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// False, with Out untouched, when the file cannot be opened.
inline bool ReadWholeFile(const std::string& Path, std::string& Out) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  std::ostringstream S;
  S << In.rdbuf();
  Out = S.str();
  return true;
}

// The bytes; empty when the file cannot be read.
inline std::string WholeFile(const std::string& Path) {
  std::string Out;
  ReadWholeFile(Path, Out);
  return Out;
}

}  // namespace testsupport
