// Text files for output, with a 128-byte buffer and the pending I/O error.
//
// The bytes reach the disk through a save (console/filesave.h) that keeps
// the file it replaces whole on any failure, and all the old file was:
// mode, owner, group, links and attributes.
#pragma once
#include <cstdint>
#include <string_view>

#include "console/filesave.h"

namespace console {

inline constexpr int TextBufferSize = 128;
inline constexpr int TextNameMax = 80;

struct TextFile {
  bool Bound;
  bool Open;
  char Name[TextNameMax + 1];
  FileSave Save;
  std::uint8_t Buffer[TextBufferSize];
  int Used;
};

void AssignText(TextFile& F, std::string_view Name);
// Create for writing. An existing file of that name that may not be written,
// or that is not a plain file, stops it with access denied before anything
// is written.
void RewriteText(TextFile& F);
void WriteText(TextFile& F, std::string_view Text);
void WriteLine(TextFile& F);  // CR LF
// Writes the rest of the buffer, flushes to disk and puts the file in place.
void CloseText(TextFile& F);

// Exit steps: unfinished files are removed, the old ones stay.
void AbandonOpenTextFiles();

}  // namespace console
