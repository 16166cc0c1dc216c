// Saving a file over whatever stands under its name, keeping what it was.
//
// Where a new file put in place by a rename keeps everything of the old one
// (a plain file with one link, whose mode, owner and group the new file can
// be given and which carries no extended attributes or ACLs, in a directory
// that lets it be replaced) the bytes go to a temporary file beside it, which
// is flushed and renamed over it, and the directory is flushed. Elsewhere,
// and in a directory that lets no name go (chattr +a), the old file is
// written in place: its bytes are read first and written back on any
// failure, so that it is then byte for byte what it was. The mode, set-id
// bits included, is set again after the last write either way.
//
// Saves of one file take turns through a lock on it (flock), held from the
// moment it is opened to the last flush, by both ways of saving: a save
// waits 10 seconds at most for its turn, then fails with 33, and less when
// Ctrl-C or any signal that ends the program comes. Once it has the turn it
// checks that the name still leads to the file it locked, and starts again
// on the new one if not. An old file saved in place is read whole only up
// to 16 MiB; a larger one stops the save with 101 and stays as it was.
//
// A file with no write permission bit is read-only, for root too; what is not
// a regular file is never opened. A symbolic link is followed only when the
// running user or the directory's owner made it (the kernel's
// protected-symlinks rule), and the link stays a link. For root a link, the
// last one or one on the way, is followed only when root made it or its owner
// owns what it leads to.
//
// Before a save in place writes the file, a copy is put beside it as
// ".NAME.nlkapp-PID-INODE.old" and flushed: the line "NLKAPP COPY 1 OLD NEW"
// (the two lengths in decimal, then a newline), the old bytes, the new ones.
// It goes once the new bytes are on disk. Every later save, in the file's
// turn and before anything else, deals with every copy of the file, whoever
// left it: while a run writes, each byte of the file is the old or the new
// byte at its place and its length lies between the two, so a file in such a
// state, not whole on either side, gets the old bytes back (cut to the old
// length, flushed before the copy goes), provided the copy's user could
// have written the file. Any other copy (a file saved since, a hand-made one,
// another file that took the inode number) is removed and never put back;
// the pid and inode in the name only say whose it is. A copy the user may
// not read or remove stays for a run that may. Where the directory takes no
// new file or cannot be listed, or lets no name go, there is no copy, and a
// kill between the write and the cut of the length mixes them.
//
// Temporary files are named ".NAME.nlkapp-PID.tmp"; where the file system
// allows, one has no name until it is complete. Each save first removes those
// of its directory whose process is gone.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

namespace console {

enum class SaveWay : std::uint8_t { None, Replace, InPlace };

struct FileSave {
  SaveWay Way;
  bool DirReadable;             // the directory could be opened to be listed and flushed
  bool Linked;                  // the temporary file has a name a failure must remove
  int Fd;                       // Replace: the temporary file; InPlace: the old file itself
  int DirFd;                    // the directory the file lives in, once links are followed
  int LockFd;                   // Replace: the old file, locked until the new one has its name
  bool AppendOnly;              // the directory takes new names but lets none go
  bool KeepMode;                // Mode is set again after the last write
  std::uint32_t Mode;           // the old file's permission bits, set-id bits included
  char Base[NAME_MAX + 1];      // its name there
  char TempName[NAME_MAX + 1];  // the temporary file's name there
  // InPlace: the copy of the old bytes beside the file, while it has a name.
  char CopyName[NAME_MAX + 1];
  char CopyEnd[32];  // how its name ends: the file's inode number
  bool Copied;
  // InPlace: the old bytes for the rollback, and the new ones until the finish.
  std::uint8_t* Kept;
  std::size_t KeptSize;
  std::uint8_t* Pending;
  std::size_t PendingSize;
  std::size_t PendingCap;
};

// Each returns 0 or the error number of the failure.

// Decides how Name is to be saved and opens what is written. On failure
// nothing is left open and nothing was written.
std::uint16_t BeginSave(FileSave& S, const char* Name);
// The next bytes of the file. On failure the caller abandons the save.
std::uint16_t SaveBytes(FileSave& S, const std::uint8_t* Data, std::size_t Count);
// Everything on disk and under the name; the save is over either way. After
// a failure the old file stands under the name, unless all that failed was
// the flush of the directory after the rename.
std::uint16_t FinishSave(FileSave& S);
// Gives up an unfinished save: the old file stays as it was.
void AbandonSave(FileSave& S);

}  // namespace console
