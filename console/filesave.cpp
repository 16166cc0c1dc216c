#include "console/filesave.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
#include "platform/host.h"
#include "platform/keyboard.h"

namespace console {

namespace {

constexpr int MaxLinkHops = 40;  // the kernel's own limit
// How long a save waits for another run's save of the same file. One holds
// the file for milliseconds; the bound leaves room for a slow disk's flush.
constexpr long LockWaitMs = 10000;
constexpr unsigned LockPollMs = 20;
constexpr char TempTag[] = ".nlkapp-";
constexpr char TempEnd[] = ".tmp";
// A copy's name ends in the inode number of the file it was made of.
constexpr char CopyEndHead[] = "-";
constexpr char CopyEndTail[] = ".old";
constexpr int CopyEndRoom = 1 + 20 + 4;
// How a copy's record starts; the lengths follow (see the copy's procedures).
constexpr char CopyHead[] = "NLKAPP COPY 1 ";
// The most of an old file a save in place keeps to put back: the program's
// own file is a few hundred bytes, and no file found there sets the memory.
constexpr std::size_t MaxKept = std::size_t{16} << 20;
// What a comparison with a copy or a put-back reads at a time.
constexpr std::size_t CopyChunk = 64 * 1024;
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

// The directory takes new names but lets none go (chattr +a): a rename over
// the file, or the removal of a temporary file or a copy, would fail.
bool DirAppendOnly(int DirFd) {
  int Flags = 0;
  return ioctl(DirFd, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags & FS_APPEND_FL) != 0;
}

// Whether a new file renamed over the old one would keep all it was.
bool RenameKeepsAll(const FileSave& S, const struct stat& Old) {
  if (Old.st_nlink != 1 || !S.DirReadable || S.AppendOnly) return false;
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

// Calls Act with the name and the rest (after the tag) of each regular file
// of the directory whose name starts as this file's temporary names do.
template <typename Action>
void ForEachTagged(const FileSave& S, Action&& Act) {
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
  while (dirent* E = readdir(D)) {
    const char* Name = E->d_name;
    if (std::strncmp(Name, Prefix, W.Len) != 0) continue;
    struct stat St;
    if (fstatat(S.DirFd, Name, &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode)) continue;
    Act(Name, Name + W.Len, St);
  }
  closedir(D);
}

// A process id as a name holds it: digits, the first not 0. P moves past them.
bool TakePid(const char*& P, long& Pid) {
  if (*P < '1' || *P > '9') return false;
  char* End = nullptr;
  errno = 0;
  Pid = std::strtol(P, &End, 10);
  P = End;
  return errno == 0 && Pid <= INT_MAX;
}

// Removes the temporary files that runs now gone left, those of the user
// (root gives them the old file's owner, so it also takes those of that
// owner). A temporary file is never put anywhere, so its pid is enough.
void RemoveStaleTemps(const FileSave& S, uid_t OldOwner) {
  uid_t Me = geteuid();
  ForEachTagged(S, [&](const char* Name, const char* Rest, const struct stat& St) {
    long Pid = 0;
    if (!TakePid(Rest, Pid) || std::strcmp(Rest, TempEnd) != 0) return;
    // Ours by its pid: this process has not made one yet.
    bool Gone = Pid == getpid() || (kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH);
    if (!Gone) return;
    if (St.st_uid != Me && !(Me == 0 && St.st_uid == OldOwner)) return;
    unlinkat(S.DirFd, Name, 0);
  });
}

// Calls Act with each copy of this file's old bytes in the directory,
// whichever run or user left it: the pid and inode number in a copy's name
// only say whose it is, never whether it goes back.
template <typename Action>
void ForEachCopy(const FileSave& S, Action&& Act) {
  ForEachTagged(S, [&](const char* Name, const char* Rest, const struct stat& St) {
    long Pid = 0;
    if (!TakePid(Rest, Pid) || std::strncmp(Rest, CopyEndHead, sizeof CopyEndHead - 1) != 0) return;
    Rest += sizeof CopyEndHead - 1;
    if (*Rest < '0' || *Rest > '9') return;
    while (*Rest >= '0' && *Rest <= '9') ++Rest;
    if (std::strcmp(Rest, CopyEndTail) == 0) Act(Name, St);
  });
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
    // A named temporary file could not go again from an append-only directory.
    if (S.AppendOnly) return ErrAccessDenied;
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
  // result is looked at, not trusted. The writes may clear the bits again:
  // the mode is set once more after the last one.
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

// Saves of a file take turns: two in place at once would mix their bytes and
// lengths, and a rename during a save in place would leave that save's bytes
// in a file no name leads to. The lock is the open file's, so it lasts until
// its last descriptor is closed. The wait ends at Until, on Ctrl-C, or on any
// signal that ends the program.
std::uint16_t LockFile(int Fd, long Until) {
  for (;;) {
    if (flock(Fd, LOCK_EX | LOCK_NB) == 0) return 0;
    // A file system that keeps no locks cannot be taken in turns.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return FromErrno();
    if (NowMs() >= Until || platform::BreakPending() || platform::LostPending()) {
      return ErrLockViolation;
    }
    platform::HostPauseMs(LockPollMs);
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

// Count bytes at Offset, fewer only at the end of the file; -1 on failure.
ssize_t ReadAt(int Fd, std::uint8_t* Buf, std::size_t Count, off_t Offset) {
  std::size_t Done = 0;
  while (Done < Count) {
    ssize_t N = pread(Fd, Buf + Done, Count - Done, Offset + static_cast<off_t>(Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return -1;
    if (N == 0) break;
    Done += static_cast<std::size_t>(N);
  }
  return static_cast<ssize_t>(Done);
}

// All the bytes of the file open at Fd, into a buffer of their own; a file
// past the bound is refused, so that no old file decides the memory used.
std::uint16_t ReadAll(int Fd, std::uint8_t*& Buf, std::size_t& Size) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return FromErrno();
  if (St.st_size > static_cast<off_t>(MaxKept)) return IoErrorFromErrno(EFBIG);
  // Room for one byte more than it holds, so that the end is seen even if it grew.
  std::size_t Cap = 0;
  for (;;) {
    std::size_t Need = std::max(static_cast<std::size_t>(St.st_size), Size) + 1;
    if (Need > MaxKept + 1) return IoErrorFromErrno(EFBIG);
    if (std::uint16_t E = Reserve(Buf, Cap, Need)) return E;
    ssize_t N = pread(Fd, Buf + Size, Cap - Size, static_cast<off_t>(Size));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return FromErrno();
    if (N == 0) return 0;
    Size += static_cast<std::size_t>(N);
  }
}

// The kernel clears the set-id bits on a write by a process without
// CAP_FSETID: they are set again after the last one. Only the owner may.
std::uint16_t SetModeAgain(int Fd, std::uint32_t Mode) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return FromErrno();
  if ((St.st_mode & 07777) == Mode) return 0;
  uid_t Me = geteuid();
  if (Me != 0 && Me != St.st_uid) return 0;
  return fchmod(Fd, static_cast<mode_t>(Mode)) == 0 ? 0 : FromErrno();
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

// --- the copy of the old bytes ---
//
// A record: the line "NLKAPP COPY 1 OLD NEW\n" (the two lengths in decimal),
// the old bytes, the new ones; its size is exactly that. While its run
// writes, each byte of the file is the old byte or the new one at its place
// and its length lies between the two: only a file in such a state is that
// run's doing and gets the old bytes back.

enum class CopyState : std::uint8_t {
  Foreign,  // not a state its run could have left: a later save, another file
  Old,      // the old bytes whole: the run had not written
  New,      // the new bytes whole: the run had written them all
  Between,  // part old, part new: the run was killed while writing
};

struct CopyRecord {
  off_t Head;  // where the old bytes start
  std::uint64_t OldSize;
  std::uint64_t NewSize;
};

// The buffers the comparisons and the put-back stream through.
std::uint8_t FileChunk[CopyChunk];
std::uint8_t OldChunk[CopyChunk];
std::uint8_t NewChunk[CopyChunk];

bool TakeLength(const char*& P, std::uint64_t& N) {
  if (*P < '0' || *P > '9' || (P[0] == '0' && P[1] >= '0' && P[1] <= '9')) return false;
  N = 0;
  for (; *P >= '0' && *P <= '9'; ++P) {
    if (N > (UINT64_MAX - 9) / 10) return false;
    N = N * 10 + static_cast<std::uint64_t>(*P - '0');
  }
  return true;
}

// The record at Fd, of Size bytes; false when it is none a run could have made.
bool ReadRecord(int Fd, off_t Size, CopyRecord& R) {
  char Line[sizeof CopyHead + 2 * 21];
  ssize_t N = ReadAt(Fd, reinterpret_cast<std::uint8_t*>(Line), sizeof Line - 1, 0);
  if (N <= 0) return false;
  Line[N] = '\0';
  if (std::strncmp(Line, CopyHead, sizeof CopyHead - 1) != 0) return false;
  const char* P = Line + sizeof CopyHead - 1;
  if (!TakeLength(P, R.OldSize) || *P++ != ' ' || !TakeLength(P, R.NewSize) || *P++ != '\n') {
    return false;
  }
  R.Head = static_cast<off_t>(P - Line);
  auto Rest = static_cast<std::uint64_t>(Size - R.Head);
  return R.OldSize <= Rest && R.NewSize == Rest - R.OldSize;
}

// How the file at Fd stands to the record at CopyFd, read a chunk at a time.
std::uint16_t JudgeCopy(int Fd, int CopyFd, const CopyRecord& R, CopyState& State) {
  State = CopyState::Foreign;
  struct stat St;
  if (fstat(Fd, &St) != 0) return FromErrno();
  const auto Size = static_cast<std::uint64_t>(St.st_size);
  const std::uint64_t A = R.OldSize, B = R.NewSize;
  if (Size < std::min(A, B) || Size > std::max(A, B)) return 0;
  bool AllOld = Size == A, AllNew = Size == B;
  for (std::uint64_t At = 0; At < Size;) {
    auto N = static_cast<std::size_t>(std::min<std::uint64_t>(CopyChunk, Size - At));
    auto NOld = static_cast<std::size_t>(At < A ? std::min<std::uint64_t>(N, A - At) : 0);
    auto NNew = static_cast<std::size_t>(At < B ? std::min<std::uint64_t>(N, B - At) : 0);
    ssize_t Got = ReadAt(Fd, FileChunk, N, static_cast<off_t>(At));
    if (Got < 0) return FromErrno();
    if (static_cast<std::size_t>(Got) != N) return 0;
    if (ReadAt(CopyFd, OldChunk, NOld, R.Head + static_cast<off_t>(At)) !=
            static_cast<ssize_t>(NOld) ||
        ReadAt(CopyFd, NewChunk, NNew, R.Head + static_cast<off_t>(A + At)) !=
            static_cast<ssize_t>(NNew)) {
      return FromErrno();
    }
    for (std::size_t I = 0; I < N; ++I) {
      bool IsOld = I < NOld && FileChunk[I] == OldChunk[I];
      bool IsNew = I < NNew && FileChunk[I] == NewChunk[I];
      if (!IsOld && !IsNew) return 0;
      AllOld = AllOld && IsOld;
      AllNew = AllNew && IsNew;
    }
    At += N;
  }
  State = AllNew ? CopyState::New : AllOld ? CopyState::Old : CopyState::Between;
  return 0;
}

// Whether the user who owns a copy could have written the file, and so made
// it: no one else's bytes go into it. Root gives its copies the file's owner.
bool MayHaveWritten(const struct stat& Copy, const struct stat& File, const struct stat& Dir) {
  if (Copy.st_uid == 0 || Copy.st_uid == File.st_uid || (File.st_mode & S_IWOTH) != 0) return true;
  // A set-group-id directory gives every new file its group, whoever makes it.
  return (File.st_mode & S_IWGRP) != 0 && Copy.st_gid == File.st_gid &&
         (Dir.st_mode & S_ISGID) == 0;
}

// The old bytes of the record back into the file at Fd, its length and mode
// as they were, and on disk before the copy may go.
std::uint16_t PutBack(int Fd, int CopyFd, const CopyRecord& R, std::uint32_t Mode) {
  for (std::uint64_t At = 0; At < R.OldSize;) {
    auto N = static_cast<std::size_t>(std::min<std::uint64_t>(CopyChunk, R.OldSize - At));
    ssize_t Got = ReadAt(CopyFd, OldChunk, N, R.Head + static_cast<off_t>(At));
    if (Got < 0) return FromErrno();
    if (static_cast<std::size_t>(Got) != N) return IoErrorFromErrno(EIO);
    if (std::uint16_t E = WriteAll(Fd, OldChunk, N, static_cast<off_t>(At))) return E;
    At += N;
  }
  if (ftruncate(Fd, static_cast<off_t>(R.OldSize)) != 0) return FromErrno();
  if (std::uint16_t E = SetModeAgain(Fd, Mode)) return E;
  return fsync(Fd) == 0 ? 0 : FromErrno();
}

// Every copy of the file's old bytes, whoever left it, dealt with in the
// file's turn: put back where the file is in a state its run could have left
// (and its user could have written it), removed where the directory lets
// this user, left otherwise. A file this user may not read cannot be judged:
// its copies stay for a run that can.
std::uint16_t DealWithCopies(const FileSave& S, int Fd, bool CanRead, bool CanWrite) {
  if (!CanRead) return 0;
  struct stat File, Dir;
  if (fstat(Fd, &File) != 0 || fstat(S.DirFd, &Dir) != 0) return FromErrno();
  const std::uint32_t Mode = File.st_mode & 07777;
  std::uint16_t E = 0;
  bool Removed = false;
  ForEachCopy(S, [&](const char* Name, const struct stat& Listed) {
    if (E != 0) return;
    // One this user may not read is left for a run that may.
    int CopyFd = openat(S.DirFd, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (CopyFd < 0) return;
    struct stat St;
    CopyRecord R;
    if (fstat(CopyFd, &St) == 0 && St.st_ino == Listed.st_ino &&
        ReadRecord(CopyFd, St.st_size, R)) {
      CopyState State;
      E = JudgeCopy(Fd, CopyFd, R, State);
      if (E == 0 && State == CopyState::Between && CanWrite && MayHaveWritten(St, File, Dir)) {
        E = PutBack(Fd, CopyFd, R, Mode);
      }
    }
    close(CopyFd);
    if (E == 0 && unlinkat(S.DirFd, Name, 0) == 0) Removed = true;
  });
  // Gone for good, or a crash could bring one back over a later save.
  if (E == 0 && Removed && fsync(S.DirFd) != 0) E = FromErrno();
  return E;
}

// Failures that mean the directory takes no new file here: a save in place
// then goes on without a copy, as it must where it cannot make one.
bool NoRoomForCopy(int Errno) {
  return Errno == EACCES || Errno == EPERM || Errno == EROFS || Errno == ENOSPC ||
         Errno == EDQUOT || Errno == EFBIG;
}

// The record of the old and new bytes beside the file before it is touched,
// so that a run killed while writing leaves them somewhere; the next run
// puts the old ones back. The copy takes its name only once it is on disk:
// a part of one is a temporary file, which the next run removes.
std::uint16_t MakeCopy(FileSave& S) {
  // A directory that cannot be listed would hide the copy from the next run,
  // and one that lets no name go would keep it for ever.
  if (!S.DirReadable || S.AppendOnly) return 0;
  char Head[sizeof CopyHead + 2 * 21];
  NameWriter H = StartName(Head);
  Put(H, CopyHead);
  PutNumber(H, static_cast<std::uintmax_t>(S.KeptSize));
  Put(H, " ");
  PutNumber(H, static_cast<std::uintmax_t>(S.PendingSize));
  Put(H, "\n");
  // One write: a record is whole or not there.
  std::size_t Size = H.Len + S.KeptSize + S.PendingSize;
  auto* Record = static_cast<std::uint8_t*>(std::malloc(Size));
  if (Record == nullptr) return IoErrorFromErrno(ENOMEM);
  std::memcpy(Record, Head, H.Len);
  if (S.KeptSize != 0) std::memcpy(Record + H.Len, S.Kept, S.KeptSize);
  if (S.PendingSize != 0) std::memcpy(Record + H.Len + S.KeptSize, S.Pending, S.PendingSize);
  int Fd = openat(S.DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  bool Named = false;
  if (Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    Fd = openat(S.DirFd, S.TempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    Named = Fd >= 0;
  }
  if (Fd < 0) {
    std::free(Record);
    return NoRoomForCopy(errno) ? 0 : FromErrno();
  }
  // Root's copy is the old file's owner's, whose runs may then put it back.
  // It may be read where the file may: other users' runs must judge it.
  struct stat Old, Own;
  if (fstat(S.Fd, &Old) == 0) {
    if (geteuid() == 0 && fchown(Fd, Old.st_uid, Old.st_gid) != 0) {
      // Root's still, which any run takes as one that could have written the file.
    }
    mode_t Read = Old.st_mode & S_IROTH;
    if (fstat(Fd, &Own) == 0 && Own.st_gid == Old.st_gid) Read |= Old.st_mode & S_IRGRP;
    if (Read != 0) fchmod(Fd, 0600 | Read);
  }
  int Err = 0;
  std::uint16_t E = WriteAll(Fd, Record, Size, -1);
  std::free(Record);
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

// The old file's turn: opened, locked, still the file under the name (Moved
// is set when a save by rename replaced it meanwhile), and its copies dealt
// with. It is opened for reading and writing where the user may, which a save
// in place needs (RdwrErrno says why not), else only to be locked.
std::uint16_t TakeTurn(FileSave& S, const struct stat& Old, long Until, bool& Moved,
                       int& RdwrErrno) {
  constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int Fd = openat(S.DirFd, S.Base, O_RDWR | Flags);
  RdwrErrno = Fd < 0 ? errno : 0;
  bool CanRead = Fd >= 0, CanWrite = Fd >= 0;
  if (Fd < 0 && RdwrErrno == EACCES) {
    Fd = openat(S.DirFd, S.Base, O_RDONLY | Flags);
    CanRead = Fd >= 0;
    if (Fd < 0) Fd = openat(S.DirFd, S.Base, O_WRONLY | Flags);
    CanWrite = !CanRead && Fd >= 0;
  }
  if (Fd < 0) return FromErrno();
  S.LockFd = Fd;
  struct stat St;
  if (fstat(Fd, &St) != 0) return FromErrno();
  // Still the file that was looked at.
  if (!S_ISREG(St.st_mode) || St.st_dev != Old.st_dev || St.st_ino != Old.st_ino) {
    return ErrAccessDenied;
  }
  if (std::uint16_t E = LockFile(Fd, Until)) return E;
  struct stat Now;
  if (fstatat(S.DirFd, S.Base, &Now, AT_SYMLINK_NOFOLLOW) != 0 || Now.st_dev != St.st_dev ||
      Now.st_ino != St.st_ino) {
    Moved = true;
    return ErrAccessDenied;
  }
  return DealWithCopies(S, Fd, CanRead, CanWrite);
}

std::uint16_t FinishReplace(FileSave& S) {
  if (S.KeepMode) {
    if (std::uint16_t E = SetModeAgain(S.Fd, S.Mode)) return E;
  }
  // On disk before it takes the old file's place, so a crash leaves one or the other.
  if (fsync(S.Fd) != 0) return FromErrno();
  if (S.AppendOnly) {
    // A new file in a directory that lets no name go: the whole file takes
    // the name itself, with nothing to remove after.
    if (!LinkUnnamed(S.Fd, S.DirFd, S.Base)) return FromErrno();
    CloseFd(S.Fd);
    return S.DirReadable && fsync(S.DirFd) != 0 ? FromErrno() : 0;
  }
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

// Puts the old bytes back: the file is as it was, its length and mode included.
bool RollBack(FileSave& S) {
  return WriteAll(S.Fd, S.Kept, S.KeptSize, 0) == 0 &&
         ftruncate(S.Fd, static_cast<off_t>(S.KeptSize)) == 0 && SetModeAgain(S.Fd, S.Mode) == 0 &&
         fsync(S.Fd) == 0;
}

// The copy of the old bytes, no longer needed: the file is whole on disk.
std::uint16_t DropCopy(FileSave& S) {
  if (!S.Copied) return 0;
  S.Copied = false;
  if (unlinkat(S.DirFd, S.CopyName, 0) != 0) return FromErrno();
  // Should the removal not reach the disk, a later run finds the file
  // holding one side of the record whole, and only removes it.
  fsync(S.DirFd);
  return 0;
}

// The new bytes in one write, so that a kill before it leaves the old file
// and after it the new one; the length is cut only where the file shrinks.
// A kill between that write and the cut leaves the new bytes before the old
// file's tail: no order of calls closes that window, the next save mends it
// from the copy made first.
std::uint16_t FinishInPlace(FileSave& S) {
  std::uint16_t E = MakeCopy(S);
  bool Touched = E == 0;
  if (E == 0) E = WriteAll(S.Fd, S.Pending, S.PendingSize, 0);
  if (E == 0 && S.PendingSize < S.KeptSize &&
      ftruncate(S.Fd, static_cast<off_t>(S.PendingSize)) != 0)
    E = FromErrno();
  if (E == 0) E = SetModeAgain(S.Fd, S.Mode);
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
    if (!Touched || RollBack(S)) {
      DropCopy(S);
    } else {
      S.Copied = false;
    }
  } else if ((E = DropCopy(S)) != 0) {
    // The failure is told, so the old bytes go back: the user saves again.
    RollBack(S);
  }
  CloseFd(S.Fd);
  return E;
}

// One attempt at the start of a save. Moved is set when the file was
// replaced while this run waited for its turn: the caller starts again.
std::uint16_t BeginOnce(FileSave& S, const char* Name, long Until, bool& Moved) {
  struct stat Old;
  bool Exists = false;
  std::uint16_t E = Resolve(S, Name, Old, Exists);
  if (E == 0 && Exists) E = CheckWritable(S, Old);
  if (E != 0) return E;
  S.AppendOnly = S.DirReadable && DirAppendOnly(S.DirFd);
  MakeTempNames(S, Exists ? Old.st_ino : 0);
  RemoveStaleTemps(S, Exists ? Old.st_uid : geteuid());
  bool InPlace = false;
  if (!Exists) {
    S.Way = SaveWay::Replace;
    return OpenTemp(S, nullptr, InPlace);
  }
  int RdwrErrno = 0;
  if ((E = TakeTurn(S, Old, Until, Moved, RdwrErrno)) != 0) return E;
  S.KeepMode = true;
  S.Mode = Old.st_mode & 07777;
  InPlace = !RenameKeepsAll(S, Old);
  if (!InPlace) {
    S.Way = SaveWay::Replace;
    if ((E = OpenTemp(S, &Old, InPlace)) != 0 || !InPlace) return E;
  }
  S.Way = SaveWay::InPlace;
  if (RdwrErrno != 0) return IoErrorFromErrno(RdwrErrno);
  // The locked descriptor is the one written.
  S.Fd = S.LockFd;
  S.LockFd = -1;
  return ReadAll(S.Fd, S.Kept, S.KeptSize);
}

}  // namespace

std::uint16_t BeginSave(FileSave& S, const char* Name) {
  // One bound on the wait for the turn, however often the file is replaced.
  const long Until = NowMs() + LockWaitMs;
  for (;;) {
    S = FileSave{};
    S.Fd = S.DirFd = S.LockFd = -1;
    bool Moved = false;
    std::uint16_t E = BeginOnce(S, Name, Until, Moved);
    if (E == 0) return 0;
    AbandonSave(S);
    if (!Moved) return E;
    if (NowMs() >= Until) return ErrLockViolation;
  }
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
  CloseFd(S.LockFd);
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
