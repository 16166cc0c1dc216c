// The editing-key reader: one key, shown with a chosen cursor shape while it
// is awaited, classified into an editor command.
#pragma once
#include <cstdint>

namespace toolkit {

enum EditCmd : std::uint8_t {
  CmdNone = 0,
  CmdF1,
  CmdF2,
  CmdF3,
  CmdF4,
  CmdF5,
  CmdF6,
  CmdF7,
  CmdF8,
  CmdF9,
  CmdF10,
  CmdEnter,       // 11
  CmdTab,         // 12
  CmdShiftTab,    // 13
  CmdBackspace,   // 14
  CmdUp,          // 15
  CmdDown,        // 16
  CmdRight,       // 17
  CmdLeft,        // 18
  CmdDelete,      // 19
  CmdInsert,      // 20
  CmdHome,        // 21
  CmdEscape,      // 22
  CmdEnd,         // 23
  CmdOtherChar,   // 24
  CmdNumberChar,  // 25
  CmdSpace,       // 26
  CmdPageUp,      // 27
  CmdPageDown,    // 28
};

// The command of the last key read; the field editor may set it back to
// CmdNone to refuse a key.
extern EditCmd EditCommand;

// The command an extended key (by scan code) or a plain character stands for.
EditCmd ExtendedCommand(std::uint8_t ScanCode);
EditCmd PlainCommand(std::uint8_t Ch);

void ReadEditKey(bool& Extended, std::uint8_t& Ch, std::uint8_t WaitStyle, std::uint8_t AfterStyle);

}  // namespace toolkit
