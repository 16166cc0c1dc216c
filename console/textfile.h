// Text files for output, with a 128-byte buffer and the pending I/O error.
//
// A file is written under a temporary name beside its final one and renamed
// into place only after it was written, flushed and closed: a failure never
// destroys the file it would have replaced, and leaves no partial file.
#pragma once
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr int TextBufferSize = 128;
inline constexpr int TextNameMax = 80;

struct TextFile {
  bool Bound;
  bool Open;
  int Fd;
  char Name[TextNameMax + 1];
  char TempName[TextNameMax + 24];
  std::uint8_t Buffer[TextBufferSize];
  int Used;
};

void AssignText(TextFile& F, std::string_view Name);
// Create for writing. An existing file of that name that may not be written
// stops it with access denied before anything is written.
void RewriteText(TextFile& F);
void WriteText(TextFile& F, std::string_view Text);
void WriteLine(TextFile& F);  // CR LF
// Writes the rest of the buffer, flushes to disk and puts the file in place.
void CloseText(TextFile& F);

// Exit steps: unfinished files are removed, the old ones stay.
void AbandonOpenTextFiles();

}  // namespace console
