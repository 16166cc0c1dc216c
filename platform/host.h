// Which machine stands behind the video memory, keyboard and speaker: the
// real terminal, or a script for tests. One place starts and stops it.
#pragma once
#include <cstdint>

namespace platform {

enum class HostKind : std::uint8_t { None, Terminal, Scripted };
extern HostKind Host;

// Exit code when standard input or output is not a terminal.
inline constexpr int NotATerminalExit = 1;

// Takes over the controlling terminal (raw mode, signals). On failure it has
// written one line to standard error and returns false.
bool StartTerminal();

// Brings the video memory and cursor onto the real screen now.
void Refresh();

// Final refresh, then the terminal gets back every setting that was changed.
// Safe to call more than once.
void ShutDown();

}  // namespace platform
