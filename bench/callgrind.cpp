/*
 * Builds the command line that runs a program under callgrind, and extracts the instruction total
 * from the text callgrind leaves. Nothing here starts a process or opens a file: the caller does
 * both and passes the contents in.
 */
#include "bench/callgrind.h"

#include <cstdlib>
#include <sstream>

namespace bench {

std::vector<std::string> UnderCallgrind(const std::string& Valgrind,
                                        const std::vector<std::string>& Argv) {
  std::vector<std::string> Full = {Valgrind, "--tool=callgrind", "-q", "--log-file=valgrind.log",
                                   std::string("--callgrind-out-file=") + CallgrindOut};
  Full.insert(Full.end(), Argv.begin(), Argv.end());
  return Full;
}

bool TotalInstructions(const std::string& Contents, std::uint64_t& Total) {
  std::istringstream In(Contents);
  std::string Line;
  // "summary:" in the header, "totals:" at the end; the events are Ir alone.
  while (std::getline(In, Line)) {
    for (const char* Key : {"summary:", "totals:"}) {
      std::string K = Key;
      if (Line.rfind(K, 0) == 0) {
        char* End = nullptr;
        unsigned long long V = std::strtoull(Line.c_str() + K.size(), &End, 10);
        // With no digits after the key, End stays where parsing began; the search then goes on and
        // Total is left untouched.
        if (End != Line.c_str() + K.size()) {
          Total = V;
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace bench
