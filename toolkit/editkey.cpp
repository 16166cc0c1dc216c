// The editing-key reader and the two tables that turn keys into commands.
#include "toolkit/editkey.h"

#include "console/console.h"
#include "platform/scancodes.h"
#include "toolkit/screen.h"

namespace toolkit {

EditCmd EditCommand = CmdNone;

namespace {

namespace scan = platform::scan;

// Plain characters by code range; a code in no range is CmdNone.
struct PlainRange {
  std::uint8_t Lo;
  std::uint8_t Hi;
  EditCmd Cmd;
};

constexpr PlainRange PlainKeys[] = {
    {8, 8, CmdBackspace},     // Backspace, Ctrl+H
    {9, 9, CmdTab},           // Tab, Ctrl+I
    {13, 13, CmdEnter},       // Enter, Ctrl+M
    {27, 27, CmdEscape},      // Esc, Ctrl+[
    {32, 32, CmdSpace},       // space
    {45, 46, CmdNumberChar},  // "-" "."
    {48, 57, CmdNumberChar},  // digits
    {33, 44, CmdOtherChar},   // "!" to ","
    {47, 47, CmdOtherChar},   // "/"
    {58, 254, CmdOtherChar},  // ":" to "~", 127 and the upper half but 255
};

// Extended keys by scan code; any other scan code is CmdNone.
struct ExtendedKey {
  std::uint8_t ScanCode;
  EditCmd Cmd;
};

constexpr ExtendedKey ExtendedKeys[] = {
    {scan::ShiftTab, CmdShiftTab},
    {scan::F1, CmdF1},
    {scan::F2, CmdF2},
    {scan::F3, CmdF3},
    {scan::F4, CmdF4},
    {scan::F5, CmdF5},
    {scan::F6, CmdF6},
    {scan::F7, CmdF7},
    {scan::F8, CmdF8},
    {scan::F9, CmdF9},
    {scan::F10, CmdF10},
    {scan::Home, CmdHome},
    {scan::Up, CmdUp},
    {scan::PgUp, CmdPageUp},
    {scan::Left, CmdLeft},
    {scan::Right, CmdRight},
    {scan::End, CmdEnd},
    {scan::Down, CmdDown},
    {scan::PgDn, CmdPageDown},
    {scan::Ins, CmdInsert},
    {scan::Del, CmdDelete},
};

}  // namespace

EditCmd ExtendedCommand(std::uint8_t ScanCode) {
  for (const ExtendedKey& K : ExtendedKeys) {
    if (K.ScanCode == ScanCode) return K.Cmd;
  }
  return CmdNone;
}

EditCmd PlainCommand(std::uint8_t Ch) {
  for (const PlainRange& R : PlainKeys) {
    if (Ch >= R.Lo && Ch <= R.Hi) return R.Cmd;
  }
  return CmdNone;
}

void ReadEditKey(bool& Extended, std::uint8_t& Ch, std::uint8_t WaitStyle,
                 std::uint8_t AfterStyle) {
  SetCursorStyle(WaitStyle);
  Extended = false;
  Ch = console::GetKey();
  if (Ch == 0) {
    // The scan code is already waiting: the shape stays as it is for this read.
    Extended = true;
    Ch = console::GetKey();
  }
  EditCommand = Extended ? ExtendedCommand(Ch) : PlainCommand(Ch);
  SetCursorStyle(AfterStyle);
}

}  // namespace toolkit
