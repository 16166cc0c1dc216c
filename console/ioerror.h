// The pending I/O error, and host (errno) failures as the program's error
// numbers.
#pragma once
#include <cstdint>

namespace console {

// Left by the last failed input or output operation; 0 when none.
extern std::uint16_t PendingIoError;

inline constexpr std::uint16_t ErrFileNotFound = 2;
inline constexpr std::uint16_t ErrPathNotFound = 3;
inline constexpr std::uint16_t ErrTooManyOpenFiles = 4;
inline constexpr std::uint16_t ErrAccessDenied = 5;
inline constexpr std::uint16_t ErrWriteFault = 29;     // any other failure of the system
inline constexpr std::uint16_t ErrLockViolation = 33;  // another run's save held the file too long
inline constexpr std::uint16_t ErrDiskFull = 101;
inline constexpr std::uint16_t ErrNoNameBound = 102;
inline constexpr std::uint16_t ErrFileNotOpen = 103;
inline constexpr std::uint16_t ErrNotOpenForInput = 104;
inline constexpr std::uint16_t ErrNotOpenForOutput = 105;
inline constexpr std::uint16_t ErrGeneralFailure = 162;  // device failure

std::uint16_t IoErrorFromErrno(int Errno);

}  // namespace console
