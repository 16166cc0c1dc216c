/*
 * Looks a host errno up in a small table to get the program's error number, and holds the one
 * pending error that the text file calls test and set.
 */
#include "console/ioerror.h"

#include <cerrno>

namespace console {

std::uint16_t PendingIoError;

namespace {

struct ErrnoMapping {
  int Errno;
  std::uint16_t Number;
};

// Everything not listed is a failure of the system the program cannot name.
constexpr ErrnoMapping ErrnoTable[] = {
    {ENOENT, ErrFileNotFound}, {ENOTDIR, ErrPathNotFound},    {ENAMETOOLONG, ErrPathNotFound},
    {ELOOP, ErrPathNotFound},  {EMFILE, ErrTooManyOpenFiles}, {ENFILE, ErrTooManyOpenFiles},
    {EACCES, ErrAccessDenied}, {EPERM, ErrAccessDenied},      {EROFS, ErrAccessDenied},
    {EISDIR, ErrAccessDenied}, {ETXTBSY, ErrAccessDenied},    {EEXIST, ErrAccessDenied},
    {ENOSPC, ErrDiskFull},     {EDQUOT, ErrDiskFull},         {EFBIG, ErrDiskFull},
    {EIO, ErrGeneralFailure},
};

}  // namespace

std::uint16_t IoErrorFromErrno(int Errno) {
  for (const ErrnoMapping& M : ErrnoTable) {
    if (M.Errno == Errno) return M.Number;
  }
  // An errno of 0 ends here too and gives 29, so call this only after a failure.
  return ErrWriteFault;
}

}  // namespace console
