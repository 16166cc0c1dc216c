// Counting a program's system calls with strace, up to its first wait for a key.
#pragma once
#include <string>
#include <vector>

namespace bench {

// The file, in the program's working directory, that strace writes.
inline constexpr const char* TraceOut = "strace.out";

// Argv with strace in front, the trace written to TraceOut.
std::vector<std::string> UnderStrace(const std::string& Strace,
                                     const std::vector<std::string>& Argv);
// The system calls in a trace before the first one that waits on standard
// input (a poll that watches descriptor 0, or a read of it); false when no
// call waits on it.
bool CallsBeforeKeyWait(const std::string& Trace, int& Count);

}  // namespace bench
