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
// The system calls in a trace before the first one that waits for a key
// with no time limit (a poll with none, or a read of standard input); false
// when no call waits so.
bool CallsBeforeKeyWait(const std::string& Trace, int& Count);

}  // namespace bench
