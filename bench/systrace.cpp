#include "bench/systrace.h"

#include <regex>
#include <sstream>

namespace bench {

namespace {

// A wait without a time limit: poll or epoll_wait with -1, ppoll with no
// timeout, or a read of standard input, which blocks in raw mode.
bool WaitsForKey(const std::string& Line) {
  static const std::regex Waits(
      R"(^(poll\(\[.*\], \d+, -1\)|epoll_wait\(\d+, .*, -1\)|ppoll\(\[.*\], \d+, NULL,|read\(0,))");
  return std::regex_search(Line, Waits);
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
    if (WaitsForKey(Line)) {
      Count = Calls;
      return true;
    }
    ++Calls;
  }
  return false;
}

}  // namespace bench
