// Terminal capabilities through terminfo's low-level calls only: no curses
// screen is set up, and the entry is freed as soon as it has been read.
#include "platform/termcaps.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Last: it defines many short lower-case macros.
#include <term.h>

namespace platform {

namespace {

// Long enough for any real terminal type.
constexpr unsigned NameShown = 64;

bool IsString(const char* Cap) {
  return Cap != nullptr && Cap != reinterpret_cast<const char*>(-1);
}

// How many colours to draw with (16, 8 or 0), from the entry and the
// environment's NO_COLOR (set and not empty: none).
int ColoursToUse(const TermCaps& Caps, const char* NoColor) {
  if (NoColor != nullptr && *NoColor != '\0') return 0;
  // Fewer than eight cannot show the PC's base colours.
  if (Caps.Colours < 8) return 0;
  return Caps.Colours < 16 ? 8 : 16;
}

// Copies the entry's string Name into Caps' pool as S.
void KeepString(TermCaps& Caps, CapString S, const char* Name) {
  Caps.At[static_cast<unsigned>(S)] = 0;
  const char* Text = tigetstr(Name);
  if (!IsString(Text)) return;
  std::size_t Len = std::strlen(Text);
  if (Len == 0 || Len >= CapPoolSize - Caps.PoolUsed) return;
  std::memcpy(Caps.Pool + Caps.PoolUsed, Text, Len + 1);
  Caps.At[static_cast<unsigned>(S)] = static_cast<std::uint16_t>(Caps.PoolUsed);
  Caps.PoolUsed += static_cast<unsigned>(Len + 1);
}

}  // namespace

void ReadTermCaps(const char* Term, TermCaps& Caps) {
  Caps = TermCaps{};
  if (Term == nullptr || *Term == '\0') return;
  // What a terminal without an entry here gets: what every terminal in use does.
  Caps.Cup = true;
  Caps.Colours = 16;
  Caps.LineFeedScrolls = true;
  int Err = 0;
  // No descriptor: nothing of the terminal's modes or size is asked (the host
  // does that itself), only the entry is read. With an error out-parameter
  // setupterm reports instead of printing.
  if (setupterm(Term, -1, &Err) != 0 || cur_term == nullptr) return;
  Caps.Found = true;
  Caps.Bce = tigetflag("bce") > 0;
  Caps.Wraps = tigetflag("am") > 0 && tigetflag("xenl") > 0;
  const char* Ind = tigetstr("ind");
  Caps.LineFeedScrolls = IsString(Ind) && std::strcmp(Ind, "\n") == 0;
  int Colours = tigetnum("colors");
  Caps.Colours = Colours > 0 ? Colours : 0;
  for (unsigned I = 0; I < static_cast<unsigned>(CapString::Count); ++I) {
    KeepString(Caps, static_cast<CapString>(I), CapStringNames[I]);
  }
  Caps.Cup = *CapText(Caps, CapString::Cup) != '\0';
  int KeyCount = 0;
  const TermKeyName* Names = TermKeyNames(KeyCount);
  for (int I = 0; I < KeyCount; ++I) {
    const char* Text = tigetstr(Names[I].Cap);
    if (IsString(Text)) AddTermKey(Caps.Keys, Text, {true, Names[I].Scan});
  }
  del_curterm(cur_term);
}

bool AltEscModeFor(const TermCaps& Caps) {
  return std::strcmp(CapText(Caps, CapString::Smm), "\x1b[?1034h") == 0;
}

void FormatNoCursorLine(const char* Term, char* Line, unsigned Size) {
  if (Term == nullptr || *Term == '\0') {
    std::snprintf(Line, Size, "nlkapp: no terminal type (TERM is %s)\n",
                  Term == nullptr ? "not set" : "empty");
    return;
  }
  // The name goes to the terminal itself: no control byte of it may reach it.
  char Name[NameShown + 4];
  unsigned N = 0;
  for (; Term[N] != '\0' && N < NameShown; ++N) {
    unsigned char C = static_cast<unsigned char>(Term[N]);
    Name[N] = C >= 0x20 && C < 0x7F ? static_cast<char>(C) : '?';
  }
  if (Term[N] != '\0') {
    std::memcpy(Name + N, "...", 3);
    N += 3;
  }
  Name[N] = '\0';
  std::snprintf(Line, Size, "nlkapp: terminal type \"%s\" cannot place the cursor\n", Name);
}

TermEnv ReadTermEnv() {
  return {std::getenv("TERM"), std::getenv("NO_COLOR"),      std::getenv("COLORTERM"),
          std::getenv("TMUX"), std::getenv("XTERM_VERSION"), std::getenv("STY")};
}

bool ApplyTermCaps(const TermEnv& Env, const TermCaps& Caps, RenderOptions& O, char* Refusal,
                   unsigned Size) {
  if (!Caps.Cup) {
    FormatNoCursorLine(Env.Term, Refusal, Size);
    return false;
  }
  O.Colours =
      ColoursOfTerminal(ColoursToUse(Caps, Env.NoColor), Env.Tmux, Env.XtermVersion, Env.Sty);
  O.TrueColor = TrueColourFrom(Env.ColorTerm, Env.Sty);
  O.Bce = BceOfTerminal(Caps.Bce, Env.Tmux, Env.Sty);
  O.Wraps = Caps.Wraps;
  O.LineFeedScrolls = Caps.LineFeedScrolls;
  return true;
}

bool TrueColourFrom(const char* ColorTerm, const char* Sty) {
  if (Sty != nullptr && *Sty != '\0') return false;
  return ColorTerm != nullptr &&
         (std::strcmp(ColorTerm, "truecolor") == 0 || std::strcmp(ColorTerm, "24bit") == 0);
}

int ColoursOfTerminal(int Colours, const char* Tmux, const char* XtermVersion, const char* Sty) {
  auto Set = [](const char* V) { return V != nullptr && *V != '\0'; };
  if (Colours != 8 || Set(Sty)) return Colours;
  return Set(Tmux) || Set(XtermVersion) ? 16 : Colours;
}

bool BceOfTerminal(bool EntryBce, const char* Tmux, const char* Sty) {
  auto Set = [](const char* V) { return V != nullptr && *V != '\0'; };
  return EntryBce || (Set(Tmux) && !Set(Sty));
}

}  // namespace platform
