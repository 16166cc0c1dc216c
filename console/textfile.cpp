#include "console/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/ioerror.h"

namespace console {

namespace {

// The files written at the moment, so that the exit steps can remove what a
// failure left unfinished.
constexpr int MaxOpenFiles = 4;
TextFile* OpenFiles[MaxOpenFiles];

void Track(TextFile* F) {
  for (TextFile*& Slot : OpenFiles) {
    if (Slot == nullptr) {
      Slot = F;
      return;
    }
  }
}

void Untrack(TextFile* F) {
  for (TextFile*& Slot : OpenFiles) {
    if (Slot == F) Slot = nullptr;
  }
}

// Gives up the temporary file: the one it would have replaced stays as it was.
void Discard(TextFile& F) {
  if (!F.Open) return;
  close(F.Fd);
  unlink(F.TempName);
  F.Open = false;
  F.Used = 0;
  Untrack(&F);
}

void Fail(TextFile& F, std::uint16_t Number) {
  PendingIoError = Number;
  Discard(F);
}

// Writes the buffer out. A write that stores fewer bytes than it was given
// means the disk is full.
bool Flush(TextFile& F) {
  int Done = 0;
  while (Done < F.Used) {
    ssize_t N = write(F.Fd, F.Buffer + Done, static_cast<std::size_t>(F.Used - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Fail(F, IoErrorFromErrno(errno));
      return false;
    }
    if (N == 0) {
      Fail(F, ErrDiskFull);
      return false;
    }
    Done += static_cast<int>(N);
  }
  F.Used = 0;
  return true;
}

// A name beside the final one, made unique by the process and a counter.
void MakeTempName(TextFile& F, unsigned Attempt) {
  const char* Base = std::strrchr(F.Name, '/');
  int DirLen = Base ? static_cast<int>(Base - F.Name + 1) : 0;
  Base = Base ? Base + 1 : F.Name;
  std::snprintf(F.TempName, sizeof F.TempName, "%.*s.%s.%ld%03u~", DirLen, F.Name, Base,
                static_cast<long>(getpid()), Attempt % 1000);
}

}  // namespace

void AssignText(TextFile& F, std::string_view Name) {
  std::memset(&F, 0, sizeof F);
  std::size_t N = Name.size() < static_cast<std::size_t>(TextNameMax) ? Name.size() : TextNameMax;
  std::memcpy(F.Name, Name.data(), N);
  F.Name[N] = '\0';
  F.Bound = F.Name[0] != '\0';
  F.Fd = -1;
}

void RewriteText(TextFile& F) {
  if (PendingIoError != 0) return;
  if (!F.Bound) {
    PendingIoError = ErrNoNameBound;
    return;
  }
  if (F.Open) Discard(F);

  // A file that may not be written keeps its protection: the rename below
  // would otherwise replace it. A symbolic link is replaced, not followed.
  struct stat Old;
  if (lstat(F.Name, &Old) == 0) {
    if (S_ISDIR(Old.st_mode)) {
      PendingIoError = ErrAccessDenied;
      return;
    }
    if (!S_ISLNK(Old.st_mode) && faccessat(AT_FDCWD, F.Name, W_OK, AT_EACCESS) != 0) {
      PendingIoError = IoErrorFromErrno(errno);
      return;
    }
  } else if (errno != ENOENT) {
    PendingIoError = IoErrorFromErrno(errno);
    return;
  }

  unsigned Seed = static_cast<unsigned>(time(nullptr));
  for (unsigned Attempt = 0;; ++Attempt) {
    MakeTempName(F, Seed + Attempt);
    F.Fd = open(F.TempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (F.Fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EEXIST || Attempt >= 100) {
      PendingIoError = IoErrorFromErrno(errno);
      F.Fd = -1;
      return;
    }
  }
  F.Open = true;
  F.Used = 0;
  Track(&F);
}

void WriteText(TextFile& F, std::string_view Text) {
  if (PendingIoError != 0) return;
  if (!F.Open) {
    PendingIoError = ErrNotOpenForOutput;
    return;
  }
  for (char C : Text) {
    F.Buffer[F.Used++] = static_cast<std::uint8_t>(C);
    if (F.Used == TextBufferSize && !Flush(F)) return;
  }
}

void WriteLine(TextFile& F) {
  WriteText(F, "\r\n");
}

void CloseText(TextFile& F) {
  if (PendingIoError != 0) return;
  if (!F.Open) {
    PendingIoError = ErrFileNotOpen;
    return;
  }
  if (!Flush(F)) return;
  // On disk before it takes the old file's place, so a crash leaves one or the other.
  if (fsync(F.Fd) != 0) {
    Fail(F, IoErrorFromErrno(errno));
    return;
  }
  int Fd = F.Fd;
  F.Fd = -1;
  if (close(Fd) != 0 && errno != EINTR) {
    PendingIoError = IoErrorFromErrno(errno);
    unlink(F.TempName);
    F.Open = false;
    Untrack(&F);
    return;
  }
  if (rename(F.TempName, F.Name) != 0) {
    PendingIoError = IoErrorFromErrno(errno);
    unlink(F.TempName);
  }
  F.Open = false;
  Untrack(&F);
}

void AbandonOpenTextFiles() {
  for (TextFile* F : OpenFiles) {
    if (F != nullptr) Discard(*F);
  }
}

}  // namespace console
