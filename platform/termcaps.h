// What the terminal can do, from its terminfo entry: cursor addressing,
// background-colour erase, colours, and the strings the program sends or
// reads. The entry is read once at start; everything the program needs of
// it is copied out in that one read.
#pragma once

#include <cstdint>

#include "platform/keydecode.h"
#include "platform/render.h"

namespace platform {

// The entry's strings the program keeps, by their terminfo names: one row of
// CapStringNames each, in this order.
// smkx and rmkx turn the keypad's transmit mode on and off; acsc, smacs,
// rmacs and enacs are the alternate character set's line and block
// characters, the switch to it and back, and what makes the switch work;
// smm turns on the meta key's eighth bit.
enum class CapString : std::uint8_t { Cup, Smkx, Rmkx, Acsc, Smacs, Rmacs, Enacs, Smm, Count };
inline constexpr const char* CapStringNames[] = {"cup",   "smkx",  "rmkx",  "acsc",
                                                 "smacs", "rmacs", "enacs", "smm"};
static_assert(sizeof CapStringNames / sizeof CapStringNames[0] ==
                  static_cast<unsigned>(CapString::Count),
              "one name for each kept string");

// Room for all kept strings together; one that does not fit counts as absent.
inline constexpr unsigned CapPoolSize = 2048;

struct TermCaps {
  bool Found = false;  // the terminal type has an entry on this machine
  bool Cup = false;    // the cursor can be placed anywhere
  bool Bce = false;    // erasing paints the current background
  bool Wraps = false;  // am and xenl: a wrap after the last column, deferred to the next glyph
  bool LineFeedScrolls = false;  // ind is a line feed
  int Colours = 0;               // how many; 0 when none
  // Each kept string at its offset into Pool, NUL-terminated; offset 0 is the
  // empty string, which stands for a string the entry lacks.
  std::uint16_t At[static_cast<unsigned>(CapString::Count)] = {};
  char Pool[CapPoolSize] = {};
  unsigned PoolUsed = 1;
  TermKeys Keys = {};  // the entry's key strings, for the decoder
};

// The entry for Term (null or empty: no terminal type), read once into Caps.
// A type without an entry here gets what every terminal in use does: cursor
// addressing by CSI, 16 colours, a line feed that scrolls at the bottom, no
// bce, no wrap relied on, no strings. Prints nothing.
void ReadTermCaps(const char* Term, TermCaps& Caps);

// A kept string as the entry has it; "" when it has none.
inline const char* CapText(const TermCaps& Caps, CapString S) {
  return Caps.Pool + Caps.At[static_cast<unsigned>(S)];
}

// Whether xterm's "Alt sends Esc" mode (1036) is for this terminal: only
// where Alt may set the eighth bit instead, as xterm's own meta mode does,
// which the entries of xterm name as their smm (CSI ? 1034 h). Every other
// terminal sends Alt as Esc already, and some log the mode as one they do
// not know (st, kitty).
bool AltEscModeFor(const TermCaps& Caps);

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

// Sets the colours, 24-bit colour, bce, wrap and scroll of O for the terminal Env tells of,
// whose entry (read for Env.Term) is Caps. False when the terminal cannot
// place the cursor: Refusal (of Size bytes) then holds the one line that says
// so.
bool ApplyTermCaps(const TermEnv& Env, const TermCaps& Caps, RenderOptions& O, char* Refusal,
                   unsigned Size);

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

// Whether erasing paints the pen's background. tmux (TMUX set) does, yet its
// entries (tmux, screen) leave out bce; taking them at their word costs each
// erased stretch its blanks written out. Inside GNU screen (Sty set), which
// does not, the entry stands. EntryBce is what the entry says.
bool BceOfTerminal(bool EntryBce, const char* Tmux, const char* Sty);

}  // namespace platform
