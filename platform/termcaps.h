// What the terminal can do, from its terminfo entry: cursor addressing,
// background-colour erase, colours. Read once at start.
#pragma once

#include "platform/render.h"

namespace platform {

struct TermCaps {
  bool Found;   // the terminal type has an entry on this machine
  bool Cup;     // the cursor can be placed anywhere
  bool Bce;     // erasing paints the current background
  int Colours;  // how many; 0 when none
};

// The entry for Term (null or empty: no terminal type). A type without an
// entry here gets what every terminal in use does: cursor addressing by CSI,
// 16 colours, no bce. Prints nothing.
TermCaps ReadTermCaps(const char* Term);

// Writes to Line (of Size bytes) the one line that refuses a terminal that
// cannot place the cursor, naming Term with anything unprintable replaced.
void FormatNoCursorLine(const char* Term, char* Line, unsigned Size);

// What the environment says of the terminal; each null when unset.
struct TermEnv {
  const char* Term = nullptr;
  const char* NoColor = nullptr;
  const char* ColorTerm = nullptr;
  const char* Tmux = nullptr;          // TMUX: inside tmux
  const char* XtermVersion = nullptr;  // XTERM_VERSION: inside xterm
  const char* Sty = nullptr;           // STY: inside GNU screen
};
TermEnv ReadTermEnv();

// Sets the colours, 24-bit colour and bce of O for the terminal Env tells
// of. False when the terminal cannot place the cursor: Refusal (of Size
// bytes) then holds the one line that says so.
bool ApplyTermCaps(const TermEnv& Env, RenderOptions& O, char* Refusal, unsigned Size);

// COLORTERM's promise of 24-bit colour ("truecolor" or "24bit"), unless GNU
// screen (Sty, its STY variable, set) stands between: screen hands the
// variable on from the outer terminal but drops 24-bit colours, which would
// leave every cell uncoloured. The 16 colours show there instead.
bool TrueColourFrom(const char* ColorTerm, const char* Sty);

// The colours to draw with once the program that is the terminal is known:
// tmux (TMUX set) reads SGR 90-97 whatever its entry says and gives its own
// terminal what that one can show, and xterm (XTERM_VERSION set) has had them
// for decades, yet their usual entries (screen, tmux, xterm) list 8 colours.
// Bold in their place would show bright text in a bold font, or behind tmux
// on many terminals in the dark colour. Inside GNU screen (Sty set) the entry
// stands. Colours is what the entry gave: 16, 8 or 0.
int ColoursOfTerminal(int Colours, const char* Tmux, const char* XtermVersion, const char* Sty);

}  // namespace platform
