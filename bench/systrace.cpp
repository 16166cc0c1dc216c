#include "bench/systrace.h"

#include <sstream>
#include <string_view>

namespace bench {

namespace {

bool WaitsOnInput(std::string_view Line) {
  bool Polls = Line.rfind("poll(", 0) == 0 || Line.rfind("ppoll(", 0) == 0;
  if (Polls) return Line.find("{fd=0,") != std::string_view::npos;
  return Line.rfind("read(0,", 0) == 0 || Line.rfind("pselect6(1,", 0) == 0;
}

}  // namespace

std::vector<std::string> UnderStrace(const std::string& Strace,
                                     const std::vector<std::string>& Argv) {
  std::vector<std::string> Full = {Strace, "-o", TraceOut};
  Full.insert(Full.end(), Argv.begin(), Argv.end());
  return Full;
}

bool CallsBeforeKeyWait(const std::string& Trace, int& Count) {
  std::istringstream In(Trace);
  std::string Line;
  int Calls = 0;
  while (std::getline(In, Line)) {
    // Signals and the exit are strace's own lines, not calls.
    if (Line.empty() || Line.rfind("---", 0) == 0 || Line.rfind("+++", 0) == 0) continue;
    if (WaitsOnInput(Line)) {
      Count = Calls;
      return true;
    }
    ++Calls;
  }
  return false;
}

}  // namespace bench
