// Running a program under valgrind's callgrind, for the instructions it
// executes in user space.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The file, in the program's working directory, that callgrind writes.
inline constexpr const char* CallgrindOut = "callgrind.out";

// Argv with callgrind in front: quiet on the terminal, its figures written
// to CallgrindOut.
std::vector<std::string> UnderCallgrind(const std::string& Valgrind,
                                        const std::vector<std::string>& Argv);
// The total of instructions executed, from the contents of a callgrind file;
// false when the file holds none.
bool TotalInstructions(const std::string& Contents, std::uint64_t& Total);

}  // namespace bench
