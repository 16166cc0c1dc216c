/*
 * Collects output text in a buffer and hands it to a save in blocks of up to 128 bytes. AssignText
 * comes first, then RewriteText begins the save, WriteText feeds it and CloseText finishes it. A
 * failed write sets PendingIoError and discards the file; while that error stands, these last
 * three return at once. Open files are tracked by address, so a TextFile must not move before it
 * is closed.
 */
#include "console/textfile.h"

#include <cstring>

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

// Gives up the save: the file it would have replaced stays as it was.
void Discard(TextFile& F) {
  if (!F.Open) return;
  AbandonSave(F.Save);
  F.Open = false;
  F.Used = 0;
  Untrack(&F);
}

void Fail(TextFile& F, std::uint16_t Number) {
  PendingIoError = Number;
  Discard(F);
}

// Writes the buffer out.
bool Flush(TextFile& F) {
  if (std::uint16_t E = SaveBytes(F.Save, F.Buffer, static_cast<std::size_t>(F.Used))) {
    Fail(F, E);
    return false;
  }
  F.Used = 0;
  return true;
}

}  // namespace

void AssignText(TextFile& F, std::string_view Name) {
  std::memset(&F, 0, sizeof F);
  // A longer name is cut: of 90 characters the first 80 stay, leaving room for the terminator.
  std::size_t N = Name.size() < static_cast<std::size_t>(TextNameMax) ? Name.size() : TextNameMax;
  std::memcpy(F.Name, Name.data(), N);
  F.Name[N] = '\0';
  F.Bound = F.Name[0] != '\0';
}

void RewriteText(TextFile& F) {
  if (PendingIoError != 0) return;
  if (!F.Bound) {
    PendingIoError = ErrNoNameBound;
    return;
  }
  if (F.Open) Discard(F);

  if (std::uint16_t E = BeginSave(F.Save, F.Name)) {
    PendingIoError = E;
    return;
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
    // Flushing the moment the buffer fills keeps Used below 128 for the next store.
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
  std::uint16_t E = FinishSave(F.Save);
  // FinishSave ends the save even when it fails, so AbandonSave must not follow.
  F.Open = false;
  Untrack(&F);
  if (E != 0) PendingIoError = E;
}

void AbandonOpenTextFiles() {
  for (TextFile* F : OpenFiles) {
    if (F != nullptr) Discard(*F);
  }
}

}  // namespace console
