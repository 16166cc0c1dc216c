// The terminal host: raw mode, signals, key input with the Esc timer, output
// in one write per frame, the speaker. Used only through the host seam
// (terminal_host.cpp).
#pragma once
#include <vector>

#include "platform/keyboard.h"

namespace platform::terminal {

bool Start();
void Refresh();
// Blocks until at least one key is decoded (appended to Keys), Ctrl-C is
// pressed, or the terminal is lost. Refreshes the screen before it waits.
KeyWait WaitKeys(std::vector<DecodedKey>& Keys);
void Tone(unsigned Hz);
void ToneOff();
void ShutDown();

}  // namespace platform::terminal
