// The keyboard as the BIOS gives it: a plain code 1-255, or 0 and then the
// PC scan code at the next read.
#pragma once
#include <cstdint>

namespace platform {

enum class KeyWait : std::uint8_t {
  Key,    // a code was read
  Break,  // Ctrl-C (the PC's Ctrl-Break) was pressed
  Lost,   // the terminal went away, or the process was told to end
};

// Brings the screen up to date when it has to wait, then blocks for the next
// code. While the break flag is set it returns Break at once.
KeyWait ReadKeyCode(std::uint8_t& Code);

// Empty queue, break and lost flags cleared: the keyboard as the machine starts.
void ResetKeyboard();

// Forgets every key typed ahead, the pending half of an extended key included.
void DropTypeAhead();

// The break flag: set from the SIGINT handler (or a scripted break), tested by
// the console after each key read and each write.
bool BreakPending();
// Async-signal-safe: only sets a flag.
void RaiseBreak();
void ClearBreak();
// The terminal is gone or the process must end (SIGHUP, SIGTERM): the next
// key read returns Lost. Async-signal-safe.
void RaiseLost();
bool LostPending();

// A key as the terminal decoder or a script delivers it, before it is split
// into the BIOS's two codes.
struct DecodedKey {
  bool Extended;
  std::uint8_t Code;  // the character, or the scan code of an extended key
};

// Queues a decoded key behind those already typed ahead.
void QueueKey(DecodedKey Key);

// How many codes are queued, not yet read (an extended key counts two).
unsigned QueuedCodes();

}  // namespace platform
