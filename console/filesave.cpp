#include "console/filesave.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/ioerror.h"
#include "platform/keyboard.h"

namespace console {

namespace {

constexpr int MaxLinkHops = 40;  // the kernel's own limit
// How long a save waits for another run's save of the same file. One holds
// the file for milliseconds; the bound leaves room for a slow disk's flush.
constexpr long LockWaitMs = 10000;
constexpr int LockPollMs = 20;
constexpr char TempTag[] = ".nlkapp-";
constexpr char TempEnd[] = ".tmp";
// A copy's name ends in the inode number of the file it was made of, so that
// it never goes back over another file that took the name since.
constexpr char CopyEndHead[] = "-";
constexpr char CopyEndTail[] = ".old";
constexpr int CopyEndRoom = 1 + 20 + 4;
// Room for the file's name in a temporary name: the dot, the tag, the pid, the end.
constexpr int TempBaseRoom = NAME_MAX - 1 - (sizeof TempTag - 1) - 10 - CopyEndRoom;

// Puts names together as snprintf would (cut to fit, always ended, Len the
// whole length), but by hand: printf's tables would be paged in for these
// names alone.
struct NameWriter {
  char* Out;
  std::size_t Size;
  std::size_t Len;
};

template <std::size_t N>
NameWriter StartName(char (&Out)[N]) {
  Out[0] = '\0';
  return {Out, N, 0};
}

// At most Max characters of Text.
void Put(NameWriter& W, const char* Text, std::size_t Max = static_cast<std::size_t>(-1)) {
  for (std::size_t I = 0; I < Max && Text[I] != '\0'; ++I, ++W.Len) {
    if (W.Len + 1 < W.Size) W.Out[W.Len] = Text[I];
  }
  W.Out[W.Len + 1 < W.Size ? W.Len : W.Size - 1] = '\0';
}

void PutNumber(NameWriter& W, std::uintmax_t N) {
  char Digits[24];
  char* P = Digits + sizeof Digits;
  *--P = '\0';
  do {
    *--P = static_cast<char>('0' + N % 10);
    N /= 10;
  } while (N != 0);
  Put(W, P);
}

void PutNumber(NameWriter& W, int N) {
  if (N < 0) Put(W, "-");
  PutNumber(W, static_cast<std::uintmax_t>(N < 0 ? -static_cast<long long>(N) : N));
}

// The temporary names' start: the dot, as much of the file's name as fits, the tag.
void PutTempStart(NameWriter& W, const FileSave& S) {
  Put(W, ".");
  Put(W, S.Base, TempBaseRoom);
  Put(W, TempTag);
}

std::uint16_t FromErrno() {
  return IoErrorFromErrno(errno);
}

void CloseFd(int& Fd) {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

// Splits Path into its directory ("." when it names none) and its last name.
int SplitPath(const char* Path, char (&Dir)[PATH_MAX], char (&Base)[NAME_MAX + 1]) {
  const char* Slash = std::strrchr(Path, '/');
  const char* Name = Slash != nullptr ? Slash + 1 : Path;
  std::size_t NameLen = std::strlen(Name);
  if (NameLen == 0 || std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0) return EISDIR;
  if (NameLen > NAME_MAX) return ENAMETOOLONG;
  std::memcpy(Base, Name, NameLen + 1);
  if (Slash == nullptr) {
    std::strcpy(Dir, ".");
  } else if (Slash == Path) {
    std::strcpy(Dir, "/");
  } else {
    std::size_t Len = static_cast<std::size_t>(Slash - Path);
    std::memcpy(Dir, Path, Len);
    Dir[Len] = '\0';
  }
  return 0;
}

// Readable where it may be, so that it can be listed and flushed; a directory
// the user may only search still serves to reach the file. Path's last name
// is never a link.
std::uint16_t OpenDir(FileSave& S, int At, const char* Path) {
  int Fd = openat(At, Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool Readable = Fd >= 0;
  if (Fd < 0 && errno == EACCES) {
    Fd = openat(At, Path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (Fd < 0) return errno == ENOENT ? ErrPathNotFound : FromErrno();
  CloseFd(S.DirFd);
  S.DirFd = Fd;
  S.DirReadable = Readable;
  return 0;
}

// The target of the link Name in the directory at hand. A link someone else
// planted, in a shared directory for instance, must not send the write
// elsewhere: only the user's own links and the directory owner's are followed.
// Root's save is held to more (RootMayFollow) once the target is reached.
std::uint16_t FollowLink(const FileSave& S, const char* Name, const struct stat& Link, int& Hops,
                         char (&Target)[PATH_MAX]) {
  if (++Hops > MaxLinkHops) return IoErrorFromErrno(ELOOP);
  struct stat DirSt;
  if (fstat(S.DirFd, &DirSt) != 0) return FromErrno();
  uid_t Me = geteuid();
  if (Me != 0 && Link.st_uid != Me && Link.st_uid != DirSt.st_uid) return ErrAccessDenied;
  ssize_t N = readlinkat(S.DirFd, Name, Target, sizeof Target);
  if (N < 0) return FromErrno();
  if (N == 0 || N == static_cast<ssize_t>(sizeof Target)) return ErrPathNotFound;
  Target[N] = '\0';
  return 0;
}

// Root may write anywhere, so a link that is not root's is followed only to
// what its owner owns: no user can point root's save at a file that is not
// theirs. Target is what the link led to, or null when nothing is there.
std::uint16_t RootMayFollow(uid_t LinkOwner, const struct stat* Target) {
  if (geteuid() != 0 || LinkOwner == 0) return 0;
  return Target != nullptr && Target->st_uid == LinkOwner ? 0 : ErrAccessDenied;
}

// Moves from the directory at hand to the one Path names, a name at a time,
// so that every link on the way meets the same rule as the last one.
std::uint16_t WalkDir(FileSave& S, const char* Path, int& Hops) {
  if (*Path == '/') {
    if (std::uint16_t E = OpenDir(S, AT_FDCWD, "/")) return E;
  }
  for (;;) {
    while (*Path == '/') ++Path;
    std::size_t Len = std::strcspn(Path, "/");
    if (Len == 0) return 0;
    if (Len > NAME_MAX) return ErrPathNotFound;
    char Name[NAME_MAX + 1];
    std::memcpy(Name, Path, Len);
    Name[Len] = '\0';
    Path += Len;
    if (std::strcmp(Name, ".") == 0) continue;
    struct stat St;
    if (fstatat(S.DirFd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? ErrPathNotFound : FromErrno();
    }
    std::uint16_t E = 0;
    if (S_ISLNK(St.st_mode)) {
      char Target[PATH_MAX];
      E = FollowLink(S, Name, St, Hops, Target);
      if (E == 0) E = WalkDir(S, Target, Hops);
      struct stat Reached;
      if (E == 0)
        E = fstat(S.DirFd, &Reached) == 0 ? RootMayFollow(St.st_uid, &Reached) : FromErrno();
    } else {
      E = S_ISDIR(St.st_mode) ? OpenDir(S, S.DirFd, Name) : ErrPathNotFound;
    }
    if (E != 0) return E;
  }
}

// Finds the file Name stands for: St is what lies there, Exists false when
// nothing does.
std::uint16_t Resolve(FileSave& S, const char* Name, struct stat& St, bool& Exists) {
  char Dir[PATH_MAX];
  if (int E = SplitPath(Name, Dir, S.Base)) return IoErrorFromErrno(E);
  if (std::uint16_t E = OpenDir(S, AT_FDCWD, Dir)) return E;
  int Hops = 0;
  uid_t LinkOwner = 0;  // of the link that led here, root's when none did
  for (;;) {
    if (fstatat(S.DirFd, S.Base, &St, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return FromErrno();
      Exists = false;
      return RootMayFollow(LinkOwner, nullptr);
    }
    Exists = true;
    if (std::uint16_t E = RootMayFollow(LinkOwner, &St)) return E;
    if (!S_ISLNK(St.st_mode)) return 0;
    LinkOwner = St.st_uid;
    char Target[PATH_MAX];
    if (std::uint16_t E = FollowLink(S, S.Base, St, Hops, Target)) return E;
    if (int E = SplitPath(Target, Dir, S.Base)) return IoErrorFromErrno(E);
    if (std::uint16_t E = WalkDir(S, Dir, Hops)) return E;
  }
}

std::uint16_t CheckWritable(const FileSave& S, const struct stat& St) {
  // Never opened: a FIFO or a device would block or act.
  if (!S_ISREG(St.st_mode)) return ErrAccessDenied;
  // No write permission bit at all is read-only, for root as for anyone.
  if ((St.st_mode & 0222) == 0) return ErrAccessDenied;
  if (faccessat(S.DirFd, S.Base, W_OK, AT_EACCESS) != 0) return FromErrno();
  return 0;
}

// Size is what listxattr gave: any attribute, or no way to tell, counts.
bool AttributesFrom(ssize_t Size) {
  return Size > 0 || (Size < 0 && errno != ENOTSUP);
}

bool OldFileHasAttributes(const FileSave& S) {
  char Path[64 + NAME_MAX];
  NameWriter W = StartName(Path);
  Put(W, "/proc/self/fd/");
  PutNumber(W, S.DirFd);
  Put(W, "/");
  Put(W, S.Base);
  return AttributesFrom(llistxattr(Path, nullptr, 0));
}

// Whether a new file renamed over the old one would keep all it was.
bool RenameKeepsAll(const FileSave& S, const struct stat& Old) {
  if (Old.st_nlink != 1 || !S.DirReadable) return false;
  if (faccessat(S.DirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat Dir;
  if (fstat(S.DirFd, &Dir) != 0) return false;
  uid_t Me = geteuid();
  if ((Dir.st_mode & S_ISVTX) != 0 && Old.st_uid != Me && Dir.st_uid != Me && Me != 0) return false;
  return !OldFileHasAttributes(S);
}

// Ino is the old file's inode number, 0 when there is none.
void MakeTempNames(FileSave& S, ino_t Ino) {
  const auto Pid = static_cast<std::uintmax_t>(static_cast<unsigned>(getpid()));
  NameWriter Temp = StartName(S.TempName);
  PutTempStart(Temp, S);
  PutNumber(Temp, Pid);
  Put(Temp, TempEnd);
  NameWriter End = StartName(S.CopyEnd);
  Put(End, CopyEndHead);
  PutNumber(End, static_cast<std::uintmax_t>(Ino));
  Put(End, CopyEndTail);
  NameWriter Copy = StartName(S.CopyName);
  PutTempStart(Copy, S);
  PutNumber(Copy, Pid);
  Put(Copy, S.CopyEnd);
}

// Calls Act with the name of each file of the directory that a run whose
// process is gone left under this file's temporary name ending in End, and
// that is the user's. Root gives such files the old file's owner, so it also
// takes those of that owner.
template <typename Action>
void ForEachLeftOver(const FileSave& S, const char* End, uid_t OldOwner, Action&& Act) {
  if (!S.DirReadable) return;
  int Fd = openat(S.DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  DIR* D = fdopendir(Fd);
  if (D == nullptr) {
    close(Fd);
    return;
  }
  char Prefix[NAME_MAX + 1];
  NameWriter W = StartName(Prefix);
  PutTempStart(W, S);
  const auto PrefixLen = static_cast<int>(W.Len);
  uid_t Me = geteuid();
  while (dirent* E = readdir(D)) {
    const char* Name = E->d_name;
    if (std::strncmp(Name, Prefix, static_cast<std::size_t>(PrefixLen)) != 0) continue;
    const char* Digits = Name + PrefixLen;
    if (*Digits < '1' || *Digits > '9') continue;
    char* EndOfName = nullptr;
    errno = 0;
    long Pid = std::strtol(Digits, &EndOfName, 10);
    if (errno != 0 || Pid > INT_MAX || std::strcmp(EndOfName, End) != 0) continue;
    // Ours by its pid: this process has not made one yet.
    bool Gone = Pid == getpid() || (kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH);
    if (!Gone) continue;
    struct stat St;
    if (fstatat(S.DirFd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode)) continue;
    if (St.st_uid != Me && !(Me == 0 && St.st_uid == OldOwner)) continue;
    Act(Name);
  }
  closedir(D);
}

void RemoveStaleTemps(const FileSave& S, uid_t OldOwner) {
  ForEachLeftOver(S, TempEnd, OldOwner, [&](const char* Name) { unlinkat(S.DirFd, Name, 0); });
}

bool HasStaleCopy(const FileSave& S, uid_t OldOwner) {
  bool Found = false;
  ForEachLeftOver(S, S.CopyEnd, OldOwner, [&](const char*) { Found = true; });
  return Found;
}

void DropTemp(FileSave& S) {
  CloseFd(S.Fd);
  if (S.Linked) unlinkat(S.DirFd, S.TempName, 0);
  S.Linked = false;
}

// The temporary file, with the old file's mode, owner and group. InPlace is
// set where it cannot be made or given them exactly.
std::uint16_t OpenTemp(FileSave& S, const struct stat* Old, bool& InPlace) {
  // A new file gets what the umask leaves of 0666; a replacement starts private.
  mode_t Mode = Old != nullptr ? 0600 : 0666;
  S.Fd = openat(S.DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
  if (S.Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    S.Fd = openat(S.DirFd, S.TempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    S.Linked = S.Fd >= 0;
  }
  if (S.Fd < 0) {
    if (Old != nullptr && (errno == EACCES || errno == EPERM)) InPlace = true;
    return InPlace ? 0 : FromErrno();
  }
  if (Old == nullptr) return 0;
  // The owner first: a change of owner clears the set-id bits that the mode
  // then gives back. The kernel drops a set-group-id bit silently, so the
  // result is looked at, not trusted.
  mode_t Want = Old->st_mode & 07777;
  struct stat Now;
  bool Exact = fchown(S.Fd, Old->st_uid, Old->st_gid) == 0 && fchmod(S.Fd, Want) == 0 &&
               fstat(S.Fd, &Now) == 0 && Now.st_uid == Old->st_uid && Now.st_gid == Old->st_gid &&
               (Now.st_mode & 07777) == Want && !AttributesFrom(flistxattr(S.Fd, nullptr, 0));
  if (!Exact) {
    DropTemp(S);
    InPlace = true;
  }
  return 0;
}

// Buf (of Cap bytes) grown to hold at least Need, doubling.
std::uint16_t Reserve(std::uint8_t*& Buf, std::size_t& Cap, std::size_t Need) {
  if (Buf != nullptr && Need <= Cap) return 0;
  std::size_t NewCap = Cap == 0 ? 1024 : Cap;
  while (NewCap < Need) NewCap *= 2;
  auto* More = static_cast<std::uint8_t*>(std::realloc(Buf, NewCap));
  if (More == nullptr) return IoErrorFromErrno(ENOMEM);
  Buf = More;
  Cap = NewCap;
  return 0;
}

long NowMs() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<long>(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
}

// Saves of a file in place take turns: two at once would mix their bytes and
// lengths. The lock is the open file's, so it lasts until its last descriptor
// is closed. A wait ends early on Ctrl-C or a request to end.
std::uint16_t LockFile(int Fd) {
  const long Until = NowMs() + LockWaitMs;
  for (;;) {
    if (flock(Fd, LOCK_EX | LOCK_NB) == 0) return 0;
    // A file system that keeps no locks cannot be taken in turns.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return FromErrno();
    if (NowMs() >= Until || platform::BreakPending() || platform::LostPending()) {
      return ErrLockViolation;
    }
    poll(nullptr, 0, LockPollMs);
  }
}

// All of Data at Offset, or at the file's position when Offset is -1. A write
// that stores nothing means the disk is full.
std::uint16_t WriteAll(int Fd, const std::uint8_t* Data, std::size_t Count, off_t Offset) {
  std::size_t Done = 0;
  while (Done < Count) {
    ssize_t N = Offset < 0
                    ? write(Fd, Data + Done, Count - Done)
                    : pwrite(Fd, Data + Done, Count - Done, Offset + static_cast<off_t>(Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return FromErrno();
    if (N == 0) return ErrDiskFull;
    Done += static_cast<std::size_t>(N);
  }
  return 0;
}

// All the bytes of the file open at Fd, into a buffer of their own.
std::uint16_t ReadAll(int Fd, std::uint8_t*& Buf, std::size_t& Size) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return FromErrno();
  // Room for one byte more than it holds, so that the end is seen even if it grew.
  std::size_t Cap = 0;
  for (;;) {
    std::size_t Need = std::max(static_cast<std::size_t>(St.st_size), Size) + 1;
    if (std::uint16_t E = Reserve(Buf, Cap, Need)) return E;
    ssize_t N = pread(Fd, Buf + Size, Cap - Size, static_cast<off_t>(Size));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return FromErrno();
    if (N == 0) return 0;
    Size += static_cast<std::size_t>(N);
  }
}

// A name for an unnamed file: directly where the kernel lets the user, else
// through its entry in /proc.
bool LinkUnnamed(int Fd, int DirFd, const char* Name) {
  if (linkat(Fd, "", DirFd, Name, AT_EMPTY_PATH) == 0) return true;
  char Path[32];
  NameWriter W = StartName(Path);
  Put(W, "/proc/self/fd/");
  PutNumber(W, Fd);
  return linkat(AT_FDCWD, Path, DirFd, Name, AT_SYMLINK_FOLLOW) == 0;
}

// Failures that mean the directory takes no new file here: a save in place
// then goes on without a copy, as it must where it cannot make one.
bool NoRoomForCopy(int Errno) {
  return Errno == EACCES || Errno == EPERM || Errno == EROFS || Errno == ENOSPC ||
         Errno == EDQUOT || Errno == EFBIG;
}

// A whole copy of the old bytes beside the file before it is touched, so that
// a run killed while writing it leaves them somewhere; the next run puts them
// back. The copy takes its name only once it is on disk: a part of one is a
// temporary file, which the next run removes.
std::uint16_t MakeCopy(FileSave& S, const struct stat& Old) {
  // A directory that cannot be listed would hide the copy from the next run.
  if (!S.DirReadable) return 0;
  int Fd = openat(S.DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  bool Named = false;
  if (Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    Fd = openat(S.DirFd, S.TempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    Named = Fd >= 0;
  }
  if (Fd < 0) return NoRoomForCopy(errno) ? 0 : FromErrno();
  // Root's copy is the old file's owner's, whose runs may then put it back.
  if (geteuid() == 0 && fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
    // Root's still, which root's own later runs find.
  }
  int Err = 0;
  std::uint16_t E = WriteAll(Fd, S.Kept, S.KeptSize, -1);
  if (E != 0) {
    Err = errno;
  } else if (fsync(Fd) != 0) {
    Err = errno;
  } else if (!(Named ? renameat(S.DirFd, S.TempName, S.DirFd, S.CopyName) == 0
                     : LinkUnnamed(Fd, S.DirFd, S.CopyName))) {
    Err = errno;
  } else {
    S.Copied = true;
  }
  if (close(Fd) != 0 && errno != EINTR && Err == 0 && E == 0) Err = errno;
  // Its name on disk too, before the file is written.
  if (Err == 0 && E == 0 && fsync(S.DirFd) != 0) Err = errno;
  if (Err == 0 && E == 0) return 0;
  if (S.Copied) {
    unlinkat(S.DirFd, S.CopyName, 0);
  } else if (Named) {
    unlinkat(S.DirFd, S.TempName, 0);
  }
  S.Copied = false;
  if (E == ErrDiskFull || NoRoomForCopy(Err)) return 0;
  return E != 0 ? E : IoErrorFromErrno(Err);
}

// Puts the bytes of the copy Name back into the file at Fd and removes it.
std::uint16_t RestoreCopy(const FileSave& S, int Fd, const char* Name) {
  int CopyFd = openat(S.DirFd, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (CopyFd < 0) return FromErrno();
  std::uint8_t* Bytes = nullptr;
  std::size_t Size = 0;
  std::uint16_t E = ReadAll(CopyFd, Bytes, Size);
  close(CopyFd);
  if (E == 0) E = WriteAll(Fd, Bytes, Size, 0);
  std::free(Bytes);
  if (E == 0 && ftruncate(Fd, static_cast<off_t>(Size)) != 0) E = FromErrno();
  if (E == 0 && fsync(Fd) != 0) E = FromErrno();
  // Gone for good, or a crash could bring it back over a later save.
  if (E == 0 && (unlinkat(S.DirFd, Name, 0) != 0 || fsync(S.DirFd) != 0)) E = FromErrno();
  return E;
}

// The copies of the file at Fd that runs now gone left, put back; the caller
// has the file's turn. Looked for in the turn: another run may have put them
// back already, or been killed while this one waited.
std::uint16_t RestoreInTurn(const FileSave& S, int Fd, uid_t OldOwner) {
  std::uint16_t E = 0;
  ForEachLeftOver(S, S.CopyEnd, OldOwner, [&](const char* Name) {
    if (E == 0) E = RestoreCopy(S, Fd, Name);
  });
  return E;
}

// A run killed while saving in place left a copy of the bytes it found: they
// go back before anything else, in the file's turn, so the file is whole.
std::uint16_t RestoreStaleCopies(const FileSave& S, const struct stat& Old) {
  int Fd = openat(S.DirFd, S.Base, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return FromErrno();
  struct stat St;
  std::uint16_t E = fstat(Fd, &St) != 0 ? FromErrno() : 0;
  if (E == 0 && (St.st_dev != Old.st_dev || St.st_ino != Old.st_ino)) E = ErrAccessDenied;
  if (E == 0) E = LockFile(Fd);
  if (E == 0) E = RestoreInTurn(S, Fd, Old.st_uid);
  close(Fd);
  return E;
}

// The old file opened for reading and writing, its bytes kept.
std::uint16_t OpenInPlace(FileSave& S, const struct stat& Old) {
  S.Fd = openat(S.DirFd, S.Base, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (S.Fd < 0) return FromErrno();
  struct stat St;
  if (fstat(S.Fd, &St) != 0) return FromErrno();
  // Still the file that was looked at.
  if (!S_ISREG(St.st_mode) || St.st_dev != Old.st_dev || St.st_ino != Old.st_ino) {
    return ErrAccessDenied;
  }
  if (std::uint16_t E = LockFile(S.Fd)) return E;
  // A run that had the turn before this one may have been killed in it: its
  // bytes and not a mixed file are the old ones, and its copy must not stay
  // to be put back later over this save's bytes.
  if (std::uint16_t E = RestoreInTurn(S, S.Fd, Old.st_uid)) return E;
  if (std::uint16_t E = ReadAll(S.Fd, S.Kept, S.KeptSize)) return E;
  return MakeCopy(S, Old);
}

std::uint16_t FinishReplace(FileSave& S) {
  // On disk before it takes the old file's place, so a crash leaves one or the other.
  if (fsync(S.Fd) != 0) return FromErrno();
  if (!S.Linked) {
    if (!LinkUnnamed(S.Fd, S.DirFd, S.TempName)) return FromErrno();
    S.Linked = true;
  }
  int Fd = S.Fd;
  S.Fd = -1;
  if (close(Fd) != 0 && errno != EINTR) return FromErrno();
  if (renameat(S.DirFd, S.TempName, S.DirFd, S.Base) != 0) return FromErrno();
  S.Linked = false;
  // The new name on disk too. A directory the user may not read cannot be
  // flushed; it only ever holds a file that is new there.
  if (S.DirReadable && fsync(S.DirFd) != 0) return FromErrno();
  return 0;
}

// Puts the old bytes back: the file is as it was, its length included.
bool RollBack(FileSave& S) {
  return WriteAll(S.Fd, S.Kept, S.KeptSize, 0) == 0 &&
         ftruncate(S.Fd, static_cast<off_t>(S.KeptSize)) == 0 && fsync(S.Fd) == 0;
}

// The copy of the old bytes, no longer needed: the file is whole on disk.
std::uint16_t DropCopy(FileSave& S) {
  if (!S.Copied) return 0;
  S.Copied = false;
  if (unlinkat(S.DirFd, S.CopyName, 0) != 0) return FromErrno();
  // Should the removal not reach the disk, a later run only puts back bytes
  // that it then saves over.
  fsync(S.DirFd);
  return 0;
}

// The new bytes in one write, so that a kill before it leaves the old file
// and after it the new one; the length is cut only where the file shrinks.
// A kill between that write and the cut leaves the new bytes before the old
// file's tail: no order of calls closes that window, the next save mends it.
std::uint16_t FinishInPlace(FileSave& S) {
  std::uint16_t E = WriteAll(S.Fd, S.Pending, S.PendingSize, 0);
  if (E == 0 && S.PendingSize < S.KeptSize &&
      ftruncate(S.Fd, static_cast<off_t>(S.PendingSize)) != 0)
    E = FromErrno();
  if (E == 0 && fsync(S.Fd) != 0) E = FromErrno();
  // A close that fails still frees the descriptor: a second one on the file
  // keeps the rollback possible.
  if (E == 0) {
    int Spare = fcntl(S.Fd, F_DUPFD_CLOEXEC, 0);
    if (Spare < 0) {
      E = FromErrno();
    } else {
      if (close(S.Fd) != 0 && errno != EINTR) E = FromErrno();
      S.Fd = Spare;
    }
  }
  if (E != 0) {
    // The copy stays where the old bytes could not be put back.
    if (RollBack(S)) {
      DropCopy(S);
    } else {
      S.Copied = false;
    }
  } else if ((E = DropCopy(S)) != 0) {
    // A copy left behind would later be put back over the new bytes: the old
    // ones go back now, so that it matches the file, and the failure is told.
    RollBack(S);
  }
  CloseFd(S.Fd);
  return E;
}

}  // namespace

std::uint16_t BeginSave(FileSave& S, const char* Name) {
  S = FileSave{};
  S.Fd = -1;
  S.DirFd = -1;
  struct stat Old;
  bool Exists = false;
  std::uint16_t E = Resolve(S, Name, Old, Exists);
  if (E == 0 && Exists) E = CheckWritable(S, Old);
  if (E == 0) {
    MakeTempNames(S, Exists ? Old.st_ino : 0);
    RemoveStaleTemps(S, Exists ? Old.st_uid : geteuid());
    if (Exists && HasStaleCopy(S, Old.st_uid)) E = RestoreStaleCopies(S, Old);
  }
  if (E == 0) {
    bool InPlace = Exists && !RenameKeepsAll(S, Old);
    if (!InPlace) {
      S.Way = SaveWay::Replace;
      E = OpenTemp(S, Exists ? &Old : nullptr, InPlace);
    }
    if (E == 0 && InPlace) {
      S.Way = SaveWay::InPlace;
      E = OpenInPlace(S, Old);
    }
  }
  if (E != 0) AbandonSave(S);
  return E;
}

std::uint16_t SaveBytes(FileSave& S, const std::uint8_t* Data, std::size_t Count) {
  if (Count == 0) return 0;
  if (S.Way == SaveWay::Replace) return WriteAll(S.Fd, Data, Count, -1);
  if (std::uint16_t E = Reserve(S.Pending, S.PendingCap, S.PendingSize + Count)) return E;
  std::memcpy(S.Pending + S.PendingSize, Data, Count);
  S.PendingSize += Count;
  return 0;
}

std::uint16_t FinishSave(FileSave& S) {
  std::uint16_t E = S.Way == SaveWay::Replace ? FinishReplace(S) : FinishInPlace(S);
  AbandonSave(S);
  return E;
}

void AbandonSave(FileSave& S) {
  DropTemp(S);
  // Before the file was touched: it still holds the old bytes.
  if (S.Copied) unlinkat(S.DirFd, S.CopyName, 0);
  S.Copied = false;
  CloseFd(S.DirFd);
  std::free(S.Kept);
  std::free(S.Pending);
  S.Kept = S.Pending = nullptr;
  S.KeptSize = S.PendingSize = S.PendingCap = 0;
  S.Way = SaveWay::None;
}

}  // namespace console
