// The editing-key reader and the two tables that turn keys into commands.
#include "toolkit/editkey.h"

#include "console/console.h"
#include "toolkit/screen.h"

namespace toolkit {

EditCmd EditCommand = CmdNone;

namespace {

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
    {15, CmdShiftTab}, {59, CmdF1},   {60, CmdF2},   {61, CmdF3},       {62, CmdF4},
    {63, CmdF5},       {64, CmdF6},   {65, CmdF7},   {66, CmdF8},       {67, CmdF9},
    {68, CmdF10},      {71, CmdHome}, {72, CmdUp},   {73, CmdPageUp},   {75, CmdLeft},
    {77, CmdRight},    {79, CmdEnd},  {80, CmdDown}, {81, CmdPageDown}, {82, CmdInsert},
    {83, CmdDelete},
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
