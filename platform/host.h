// The machine behind the video memory, keyboard, speaker and clock. These
// procedures are the one seam to it: exactly one host is linked into each
// executable (the terminal host into the program, the scripted host into the
// tests), so nothing above this line asks which one it is.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/keyboard.h"

namespace platform {

// Exit code when there is no usable terminal.
inline constexpr int NotATerminalExit = 1;

// Takes over the machine (for the terminal: raw mode, signals). Returns true
// at once when it is already started. On failure it has written one line to
// standard error and returns false.
bool StartHost();

// Brings the video memory and cursor onto the real screen now.
void RefreshHost();

// Final refresh, then every setting that was changed is given back. Safe to
// call more than once, and before StartHost.
void ShutDownHost();

// Refreshes the screen, then blocks until at least one key is decoded
// (appended to Keys), Ctrl-C is pressed, or the machine is lost.
KeyWait WaitHostKeys(std::vector<DecodedKey>& Keys);

// The speaker: a tone that lasts until HostToneOff.
void HostToneOn(unsigned Hz);
void HostToneOff();

// The clock: waits Ms milliseconds.
void HostWaitMs(unsigned Ms);

// A pause of Ms milliseconds in a wait for something else (another run's
// save): no sound, keys typed meanwhile kept, and any signal that ends the
// program acting at once, as in the key wait.
void HostPauseMs(unsigned Ms);

}  // namespace platform
