// Terminal input to PC keys. Bytes go through one at a time, so a sequence or a
// UTF-8 character split across reads decodes exactly as one read in a piece.
// What a terminal sends that is no key (its replies and strings, unknown
// sequences) is dropped whole; what begins like it but does not end before
// the Esc timeout was typed, and comes out as typed.
#include "platform/keydecode.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/scancodes.h"

namespace platform {

namespace {

constexpr std::uint8_t Esc = 27;
constexpr std::uint8_t Backspace = 8;
constexpr std::uint8_t Bel = 7, Can = 0x18, Sub = 0x1A, StEight = 0x9C;
constexpr int HeldCap = static_cast<int>(sizeof(KeyDecoder::Held));

struct KeySequence {
  const char* Bytes;  // what follows the ESC
  bool Extended;
  std::uint8_t Code;  // character or scan code; 0: a key the PC keyboard did not have
  // Scan codes of the key with Shift, Alt or Ctrl alone (xterm's modifier
  // parameter, rxvt's ^ and $ finals and its ESC before a sequence); 0 where
  // the PC had none.
  std::uint8_t Shift, Alt, Ctrl;
};

// Every sequence the decoder knows. A modified form (CSI 1;5D, CSI 15;2~,
// CSI 5^, ESC ESC [A) is looked up by its plain form and takes the
// modifier's column.
constexpr KeySequence Sequences[] = {
    // F1-F4: SS3 (xterm, VT220, tmux), CSI n~ (rxvt), CSI [ x (Linux console)
    {"OP", true, scan::F1, scan::ShiftF1, scan::AltF1, scan::CtrlF1},
    {"OQ", true, scan::F2, scan::ShiftF2, scan::AltF2, scan::CtrlF2},
    {"OR", true, scan::F3, scan::ShiftF3, scan::AltF3, scan::CtrlF3},
    {"OS", true, scan::F4, scan::ShiftF4, scan::AltF4, scan::CtrlF4},
    {"[11~", true, scan::F1, scan::ShiftF1, scan::AltF1, scan::CtrlF1},
    {"[12~", true, scan::F2, scan::ShiftF2, scan::AltF2, scan::CtrlF2},
    {"[13~", true, scan::F3, scan::ShiftF3, scan::AltF3, scan::CtrlF3},
    {"[14~", true, scan::F4, scan::ShiftF4, scan::AltF4, scan::CtrlF4},
    {"[[A", true, scan::F1, 0, 0, 0},
    {"[[B", true, scan::F2, 0, 0, 0},
    {"[[C", true, scan::F3, 0, 0, 0},
    {"[[D", true, scan::F4, 0, 0, 0},
    {"[[E", true, scan::F5, 0, 0, 0},
    // F5-F12
    {"[15~", true, scan::F5, scan::ShiftF5, scan::AltF5, scan::CtrlF5},
    {"[17~", true, scan::F6, scan::ShiftF6, scan::AltF6, scan::CtrlF6},
    {"[18~", true, scan::F7, scan::ShiftF7, scan::AltF7, scan::CtrlF7},
    {"[19~", true, scan::F8, scan::ShiftF8, scan::AltF8, scan::CtrlF8},
    {"[20~", true, scan::F9, scan::ShiftF9, scan::AltF9, scan::CtrlF9},
    {"[21~", true, scan::F10, scan::ShiftF10, scan::AltF10, scan::CtrlF10},
    {"[23~", true, scan::F11, scan::ShiftF11, scan::AltF11, scan::CtrlF11},
    {"[24~", true, scan::F12, scan::ShiftF12, scan::AltF12, scan::CtrlF12},
    // PuTTY's VT100+ mode: F5-F12 go on from SS3 P-S
    {"OT", true, scan::F5, 0, 0, 0},
    {"OU", true, scan::F6, 0, 0, 0},
    {"OV", true, scan::F7, 0, 0, 0},
    {"OW", true, scan::F8, 0, 0, 0},
    {"OX", true, scan::F9, 0, 0, 0},
    {"OY", true, scan::F10, 0, 0, 0},
    {"OZ", true, scan::F11, 0, 0, 0},
    {"O[", true, scan::F12, 0, 0, 0},
    // PuTTY's SCO mode: F1-F12 as CSI M-X, Shift+F1-F12 as CSI Y-j and
    // Ctrl+F1-F12 as CSI k-v, Ins as CSI L. CSI M is no mouse report: the
    // program never asks for one. Where another terminal's key has the same
    // bytes, that key stays: Shift+F2 is Shift+Tab's CSI Z, Shift+F3-F6
    // rxvt's Shift+arrows. PgUp and PgDn (CSI I and G, and G is the Linux
    // console's keypad 5) come from the putty-sco entry alone.
    {"[M", true, scan::F1, 0, scan::AltF1, 0},
    {"[N", true, scan::F2, 0, scan::AltF2, 0},
    {"[O", true, scan::F3, 0, scan::AltF3, 0},
    {"[P", true, scan::F4, 0, scan::AltF4, 0},
    {"[Q", true, scan::F5, 0, scan::AltF5, 0},
    {"[R", true, scan::F6, 0, scan::AltF6, 0},
    {"[S", true, scan::F7, 0, scan::AltF7, 0},
    {"[T", true, scan::F8, 0, scan::AltF8, 0},
    {"[U", true, scan::F9, 0, scan::AltF9, 0},
    {"[V", true, scan::F10, 0, scan::AltF10, 0},
    {"[W", true, scan::F11, 0, scan::AltF11, 0},
    {"[X", true, scan::F12, 0, scan::AltF12, 0},
    {"[Y", true, scan::ShiftF1, 0, 0, 0},
    {"[e", true, scan::ShiftF7, 0, 0, 0},
    {"[f", true, scan::ShiftF8, 0, 0, 0},
    {"[g", true, scan::ShiftF9, 0, 0, 0},
    {"[h", true, scan::ShiftF10, 0, 0, 0},
    {"[i", true, scan::ShiftF11, 0, 0, 0},
    {"[j", true, scan::ShiftF12, 0, 0, 0},
    {"[k", true, scan::CtrlF1, 0, 0, 0},
    {"[l", true, scan::CtrlF2, 0, 0, 0},
    {"[m", true, scan::CtrlF3, 0, 0, 0},
    {"[n", true, scan::CtrlF4, 0, 0, 0},
    {"[o", true, scan::CtrlF5, 0, 0, 0},
    {"[p", true, scan::CtrlF6, 0, 0, 0},
    {"[q", true, scan::CtrlF7, 0, 0, 0},
    {"[r", true, scan::CtrlF8, 0, 0, 0},
    {"[s", true, scan::CtrlF9, 0, 0, 0},
    {"[t", true, scan::CtrlF10, 0, 0, 0},
    {"[u", true, scan::CtrlF11, 0, 0, 0},
    {"[v", true, scan::CtrlF12, 0, 0, 0},
    {"[L", true, scan::Ins, 0, scan::AltIns, 0},
    // F13-F20 of the VT220, which the Linux console and rxvt send for Shift+F3-F10
    {"[25~", true, scan::ShiftF3, 0, 0, 0},
    {"[26~", true, scan::ShiftF4, 0, 0, 0},
    {"[28~", true, scan::ShiftF5, 0, 0, 0},
    {"[29~", true, scan::ShiftF6, 0, 0, 0},
    {"[31~", true, scan::ShiftF7, 0, 0, 0},
    {"[32~", true, scan::ShiftF8, 0, 0, 0},
    {"[33~", true, scan::ShiftF9, 0, 0, 0},
    {"[34~", true, scan::ShiftF10, 0, 0, 0},
    // Arrows: CSI normally, SS3 in application cursor mode. Shift with a grey
    // key gave the PC the plain key's code.
    {"[A", true, scan::Up, scan::Up, scan::AltUp, scan::CtrlUp},
    {"[B", true, scan::Down, scan::Down, scan::AltDown, scan::CtrlDown},
    {"[C", true, scan::Right, scan::Right, scan::AltRight, scan::CtrlRight},
    {"[D", true, scan::Left, scan::Left, scan::AltLeft, scan::CtrlLeft},
    {"OA", true, scan::Up, scan::Up, scan::AltUp, scan::CtrlUp},
    {"OB", true, scan::Down, scan::Down, scan::AltDown, scan::CtrlDown},
    {"OC", true, scan::Right, scan::Right, scan::AltRight, scan::CtrlRight},
    {"OD", true, scan::Left, scan::Left, scan::AltLeft, scan::CtrlLeft},
    // rxvt's Shift+arrows and Ctrl+arrows
    {"[a", true, scan::Up, 0, 0, 0},
    {"[b", true, scan::Down, 0, 0, 0},
    {"[c", true, scan::Right, 0, 0, 0},
    {"[d", true, scan::Left, 0, 0, 0},
    {"Oa", true, scan::CtrlUp, 0, 0, 0},
    {"Ob", true, scan::CtrlDown, 0, 0, 0},
    {"Oc", true, scan::CtrlRight, 0, 0, 0},
    {"Od", true, scan::CtrlLeft, 0, 0, 0},
    // Home and End in all their forms: H/F, 1~/4~ (VT220, Linux, tmux), 7~/8~ (rxvt)
    {"[H", true, scan::Home, scan::Home, scan::AltHome, scan::CtrlHome},
    {"OH", true, scan::Home, scan::Home, scan::AltHome, scan::CtrlHome},
    {"[1~", true, scan::Home, scan::Home, scan::AltHome, scan::CtrlHome},
    {"[7~", true, scan::Home, scan::Home, scan::AltHome, scan::CtrlHome},
    {"[F", true, scan::End, scan::End, scan::AltEnd, scan::CtrlEnd},
    {"OF", true, scan::End, scan::End, scan::AltEnd, scan::CtrlEnd},
    {"[4~", true, scan::End, scan::End, scan::AltEnd, scan::CtrlEnd},
    {"[8~", true, scan::End, scan::End, scan::AltEnd, scan::CtrlEnd},
    // Ins, Del, PgUp, PgDn
    {"[2~", true, scan::Ins, scan::Ins, scan::AltIns, scan::CtrlIns},
    {"[3~", true, scan::Del, scan::Del, scan::AltDel, scan::CtrlDel},
    {"[5~", true, scan::PgUp, scan::PgUp, scan::AltPgUp, scan::CtrlPgUp},
    {"[6~", true, scan::PgDn, scan::PgDn, scan::AltPgDn, scan::CtrlPgDn},
    // Shift+Tab: CSI Z (ESC TAB on the Linux console is read after an ESC)
    {"[Z", true, scan::ShiftTab, 0, 0, 0},
    // The keypad in application mode: Enter and the characters it types
    {"OM", false, 13, 0, 0, 0},
    {"Oj", false, '*', 0, 0, 0},
    {"Ok", false, '+', 0, 0, 0},
    {"Ol", false, ',', 0, 0, 0},
    {"Om", false, '-', 0, 0, 0},
    {"On", false, '.', 0, 0, 0},
    {"Oo", false, '/', 0, 0, 0},
    {"Op", false, '0', 0, 0, 0},
    {"Oq", false, '1', 0, 0, 0},
    {"Or", false, '2', 0, 0, 0},
    {"Os", false, '3', 0, 0, 0},
    {"Ot", false, '4', 0, 0, 0},
    {"Ou", false, '5', 0, 0, 0},
    {"Ov", false, '6', 0, 0, 0},
    {"Ow", false, '7', 0, 0, 0},
    {"Ox", false, '8', 0, 0, 0},
    {"Oy", false, '9', 0, 0, 0},
};

// The terminfo capabilities of keys the PC had; the shifted grey keys give
// the plain key's code.
constexpr TermKeyName KeyCapabilities[] = {
    {"kf1", scan::F1},     {"kf2", scan::F2},     {"kf3", scan::F3},        {"kf4", scan::F4},
    {"kf5", scan::F5},     {"kf6", scan::F6},     {"kf7", scan::F7},        {"kf8", scan::F8},
    {"kf9", scan::F9},     {"kf10", scan::F10},   {"kf11", scan::F11},      {"kf12", scan::F12},
    {"kcuu1", scan::Up},   {"kcud1", scan::Down}, {"kcub1", scan::Left},    {"kcuf1", scan::Right},
    {"khome", scan::Home}, {"kend", scan::End},   {"kpp", scan::PgUp},      {"knp", scan::PgDn},
    {"kich1", scan::Ins},  {"kdch1", scan::Del},  {"kcbt", scan::ShiftTab}, {"kri", scan::Up},
    {"kind", scan::Down},  {"kLFT", scan::Left},  {"kRIT", scan::Right},    {"kHOM", scan::Home},
    {"kEND", scan::End},   {"kPRV", scan::PgUp},  {"kNXT", scan::PgDn},     {"kIC", scan::Ins},
    {"kDC", scan::Del},
};

// Modifiers as bits; xterm's modifier parameter is 1 + these.
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int CtrlBit = 4;

const KeySequence* FindSequence(const char* Bytes) {
  for (const KeySequence& S : Sequences) {
    if (std::strcmp(S.Bytes, Bytes) == 0) return &S;
  }
  return nullptr;
}

// Delivers the row's key with those modifiers; a combination the PC had no
// code for gives nothing.
void EmitSequence(const KeySequence& S, int Mods, std::vector<DecodedKey>& Out) {
  DecodedKey Key{true, 0};
  if (Mods == 0) {
    Key = {S.Extended, S.Code};
  } else if (Mods == ShiftBit) {
    Key.Code = S.Shift;
  } else if (Mods == AltBit) {
    Key.Code = S.Alt;
  } else if (Mods == CtrlBit) {
    Key.Code = S.Ctrl;
  }
  if (Key.Code != 0) Out.push_back(Key);
}

// The terminal's own key string that is exactly these bytes; null if none.
const TermKey* FindTermKey(const KeyDecoder& D, const std::uint8_t* Bytes, int Len) {
  if (D.Extra == nullptr) return nullptr;
  for (int I = 0; I < D.Extra->Count; ++I) {
    const TermKey& K = D.Extra->Keys[I];
    if (K.Len == Len && std::memcmp(K.Bytes, Bytes, static_cast<std::size_t>(Len)) == 0) return &K;
  }
  return nullptr;
}

bool IsFinal(std::uint8_t B) {
  return B >= 0x40 && B <= 0x7E;
}
bool IsParameter(std::uint8_t B) {
  return B >= 0x30 && B <= 0x3F;
}
bool IsIntermediate(std::uint8_t B) {
  return B >= 0x20 && B <= 0x2F;
}

// rxvt ends Shift+key as CSI n $, though '$' is otherwise an intermediate byte.
bool OnlyDigits(const std::uint8_t* Bytes, int Len) {
  for (int I = 0; I < Len; ++I) {
    if (Bytes[I] < '0' || Bytes[I] > '9') return false;
  }
  return Len > 0;
}

void AppendNumber(char* Out, int& Len, int N) {
  char Digits[4];
  int Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + N % 10);
    N /= 10;
  } while (N > 0);
  while (Count > 0) Out[Len++] = Digits[--Count];
}

// The numbers between a sequence's introducer and its final byte.
struct Parameters {
  int Fields;  // 0 with no parameter bytes at all, else 1 + the number of ';'
  int Numbers[2];
  bool Given[2];
};

// Up to two numbers separated by ';'. False for anything else (private
// markers, sub-parameters, a third number) and for numbers past 999: no key
// looks like that.
bool ParseParameters(const std::uint8_t* Bytes, int Len, Parameters& P) {
  P = {Len > 0 ? 1 : 0, {0, 0}, {false, false}};
  for (int I = 0; I < Len; ++I) {
    const std::uint8_t B = Bytes[I];
    if (B == ';') {
      if (++P.Fields > 2) return false;
    } else if (B >= '0' && B <= '9') {
      int& N = P.Numbers[P.Fields - 1];
      N = N * 10 + (B - '0');
      if (N > 999) return false;
      P.Given[P.Fields - 1] = true;
    } else {
      return false;
    }
  }
  return true;
}

// CSI n ~ and CSI n ; m ~; rxvt marks Ctrl with a final ^ and Shift with $.
bool NumberedForm(char Final, const Parameters& P, char* Base, int& BaseLen, int& Modifier) {
  if (!P.Given[0]) return false;
  if (Final != '~' && P.Fields > 1) return false;
  if (P.Fields > 1 && P.Given[1]) Modifier = P.Numbers[1];
  if (Final == '^') Modifier = 1 + CtrlBit;
  if (Final == '$') Modifier = 1 + ShiftBit;
  AppendNumber(Base, BaseLen, P.Numbers[0]);
  Base[BaseLen++] = '~';
  return true;
}

// CSI x and CSI 1 ; m x; SS3 x, and the older SS3 m x.
bool LetterForm(char Intro, char Final, const Parameters& P, char* Base, int& BaseLen,
                int& Modifier) {
  if (P.Fields > 1) {
    if (P.Numbers[0] != 1 || !P.Given[1]) return false;
    Modifier = P.Numbers[1];
  } else if (P.Given[0]) {
    if (Intro != 'O') return false;
    Modifier = P.Numbers[0];
  }
  Base[BaseLen++] = Final;
  return true;
}

// A finished CSI or SS3 sequence (Seq is what follows the ESC) as the plain
// form the table lists it by, and xterm's modifier number (1: none). False
// for a form no key takes.
bool PlainForm(const std::uint8_t* Seq, int Len, char* Base, int& Modifier) {
  const char Intro = static_cast<char>(Seq[0]);
  const char Final = static_cast<char>(Seq[Len - 1]);
  int BaseLen = 0;
  Modifier = 1;
  Base[BaseLen++] = Intro;
  if (Len == 3 && Seq[1] == '[') {  // the Linux console's CSI [ x
    Base[BaseLen++] = '[';
    Base[BaseLen++] = Final;
    Base[BaseLen] = '\0';
    return true;
  }
  Parameters P;
  if (!ParseParameters(Seq + 1, Len - 2, P)) return false;
  bool Fits;
  if (Final == '~' || Final == '^' || Final == '$') {
    Fits = Intro == '[' && NumberedForm(Final, P, Base, BaseLen, Modifier);
  } else {
    Fits = LetterForm(Intro, Final, P, Base, BaseLen, Modifier);
  }
  Base[BaseLen] = '\0';
  return Fits;
}

// The table's row for a finished sequence (Seq is what follows the ESC) and
// the modifiers it carries; null for anything that is no key in the table,
// private markers, intermediates and sub-parameters included.
const KeySequence* FindKey(const std::uint8_t* Seq, int Len, int& Mods) {
  char Base[8];
  int Modifier;
  if (!PlainForm(Seq, Len, Base, Modifier) || Modifier < 1) return nullptr;
  Mods = Modifier - 1;
  if (Base[0] == '[' && Base[2] == '\0' && Mods != 0) {
    // xterm sends modified F1-F4 as CSI 1 ; m P-S, which alone are SCO keys:
    // a CSI letter with a modifier is read by the SS3 row of that letter
    // (for the arrows, Home and End the same key).
    Base[0] = 'O';
    if (const KeySequence* S = FindSequence(Base)) return S;
    Base[0] = '[';
  }
  return FindSequence(Base);
}

// A single byte as typed: the terminal's erase character is Backspace, as
// Ctrl+H is already; NUL (Ctrl+Space) is no PC key.
void EmitTyped(const KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (B == 0) return;
  if (B == D.EraseChar) B = Backspace;
  Out.push_back({false, B});
}

int Utf8Length(std::uint8_t Lead) {
  return Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : 2;
}

// The second byte of a UTF-8 character: ranges that would make it over-long,
// a surrogate or past U+10FFFF are broken.
bool SecondByteFits(std::uint8_t Lead, std::uint8_t B) {
  if (Lead == 0xE0) return B >= 0xA0;
  if (Lead == 0xED) return B <= 0x9F;
  if (Lead == 0xF0) return B >= 0x90;
  if (Lead == 0xF4) return B <= 0x8F;
  return true;
}

// A byte with nothing held.
void StartByte(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (B == Esc) {
    D.Held[0] = B;
    D.HeldLen = 1;
  } else if (D.Set->Utf8 && B >= 0x80) {
    // A lead byte starts a character; a stray continuation or a byte that can
    // never occur in UTF-8 is dropped.
    if (B >= 0xC2 && B <= 0xF4) {
      D.Held[0] = B;
      D.HeldLen = 1;
    }
  } else if (B >= 0x80) {
    // A character of the terminal's own set, refused if the PC had none like
    // it; the first byte of a longer one waits for the next.
    const std::uint8_t Code = D.Set->Typed[B];
    if (Code == TypedLead) {
      D.Held[0] = B;
      D.HeldLen = 1;
    } else if (Code == TypedRefused) {
      D.Refused = true;
    } else if (Code != 0) {
      Out.push_back({false, Code});
    }
  } else {
    EmitTyped(D, B, Out);
  }
}

// OSC, DCS, APC, PM and SOS: strings a terminal sends, never keys.
bool IsStringIntro(std::uint8_t B) {
  return B == ']' || B == 'P' || B == '_' || B == '^' || B == 'X';
}

// A byte right after an ESC. Returns false if it was not taken: the ESC is
// gone and the byte starts afresh.
//
// ESC and a byte that begins no sequence:
// - TAB: Shift+Tab (the Linux console);
// - the rest of a key string of the terminal's own;
// - ] P _ ^ X: a string begins, held until it ends or the timeout;
// - another ESC: it waits for what follows it; if that is a key's sequence,
//   the first ESC was Alt (as rxvt sends Alt+arrows), else an Esc of its own;
// - anything else: Esc was pressed and then that key, quicker than the
//   timeout or forwarded with it by a multiplexer (tmux and GNU screen hold
//   a lone Esc): Esc, then the key as it stands. The same bytes are Alt with
//   the key, which the program therefore never sees.
bool FeedAfterEsc(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (B == '[' || B == 'O') {
    D.Held[D.HeldLen++] = B;
    return true;
  }
  if (D.AltPrefix) {
    Out.push_back({false, Esc});
    D.AltPrefix = false;
  }
  if (B == Esc) {
    D.AltPrefix = true;
    return true;
  }
  D.HeldLen = 0;
  if (B == '\t') {
    Out.push_back({true, scan::ShiftTab});
    return true;
  }
  const std::uint8_t Pair[2] = {Esc, B};
  if (const TermKey* K = FindTermKey(D, Pair, 2)) {
    Out.push_back(K->Key);
    return true;
  }
  if (IsStringIntro(B)) {
    D.StringIntro = B;
    D.StringEsc = false;
    D.StringLen = 0;
    return true;
  }
  Out.push_back({false, Esc});
  return false;
}

// The sequence held is no key: it is dropped, and an ESC before it was an
// Esc of its own.
void DropSequence(KeyDecoder& D, std::vector<DecodedKey>& Out) {
  if (D.AltPrefix) Out.push_back({false, Esc});
  D.AltPrefix = false;
  D.HeldLen = 0;
}

// A sequence's final byte has come: the key it stands for, with Alt if an ESC
// came before it; else a key string of the terminal's own.
void FinishSequence(KeyDecoder& D, std::vector<DecodedKey>& Out) {
  int Mods = 0;
  const KeySequence* S = FindKey(D.Held + 1, D.HeldLen - 1, Mods);
  if (S == nullptr) {
    const TermKey* K = FindTermKey(D, D.Held, D.HeldLen);
    DropSequence(D, Out);
    if (K != nullptr) Out.push_back(K->Key);
    return;
  }
  if (D.AltPrefix) Mods |= AltBit;
  EmitSequence(*S, Mods, Out);
  D.AltPrefix = false;
  D.HeldLen = 0;
}

enum class SequenceByte { Continues, Ends, Breaks };

// What a byte does to the CSI or SS3 sequence held. CSI takes parameters and
// intermediates, SS3 parameters only (older terminals put a modifier there),
// then a final byte ends it. The Linux console's CSI [ takes exactly one more
// byte. A control character or a byte past ASCII breaks the sequence.
SequenceByte ClassifySequenceByte(const KeyDecoder& D, std::uint8_t B) {
  const bool Csi = D.Held[1] == '[';
  if (Csi && D.HeldLen == 3 && D.Held[2] == '[') {
    return IsFinal(B) ? SequenceByte::Ends : SequenceByte::Breaks;
  }
  if (Csi && D.HeldLen == 2 && B == '[') return SequenceByte::Continues;
  if (Csi && B == '$' && OnlyDigits(D.Held + 2, D.HeldLen - 2)) return SequenceByte::Ends;
  if (IsParameter(B) || (Csi && IsIntermediate(B))) return SequenceByte::Continues;
  return IsFinal(B) ? SequenceByte::Ends : SequenceByte::Breaks;
}

// A byte inside a CSI or SS3 sequence. Returns false if it was not taken: the
// broken sequence is dropped and the byte starts afresh.
bool FeedSequence(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  switch (ClassifySequenceByte(D, B)) {
    case SequenceByte::Continues:
      if (D.HeldLen == HeldCap) {
        // Longer than any key: drop it up to its final byte.
        DropSequence(D, Out);
        D.Discarding = true;
      } else {
        D.Held[D.HeldLen++] = B;
      }
      return true;
    case SequenceByte::Ends:
      if (D.HeldLen < HeldCap) {
        D.Held[D.HeldLen++] = B;
        FinishSequence(D, Out);
      } else {
        DropSequence(D, Out);
      }
      return true;
    case SequenceByte::Breaks:
      break;
  }
  DropSequence(D, Out);
  return false;
}

// A byte after the start of a UTF-8 character (or of a multibyte character of
// another set). Returns false if it was not taken: the broken character is
// dropped and the byte starts afresh.
bool FeedUtf8(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (!D.Set->Utf8) {
    // The second byte of a character the PC had nothing like: refused with it.
    D.HeldLen = 0;
    if (B < 0x30 || B == 0x7F) return false;
    D.Refused = true;
    return true;
  }
  const std::uint8_t Lead = D.Held[0];
  if (B < 0x80 || B > 0xBF || (D.HeldLen == 1 && !SecondByteFits(Lead, B))) {
    D.HeldLen = 0;
    return false;
  }
  D.Held[D.HeldLen++] = B;
  const int Need = Utf8Length(Lead);
  if (D.HeldLen < Need) return true;
  char32_t Ch = Lead & (0x7F >> Need);
  for (int I = 1; I < Need; ++I) Ch = (Ch << 6) | (D.Held[I] & 0x3F);
  D.HeldLen = 0;
  const int Code = TypedCp437(Ch);
  if (Code > 0) {
    Out.push_back({false, static_cast<std::uint8_t>(Code)});
  } else if (Ch >= 0xA0) {  // the C1 controls below are no keys
    D.Refused = true;
  }
  return true;
}

// Only where bytes 128-159 are no part of a character can 0x9C be the one-byte ST.
bool EightBitSt(const KeyDecoder& D, std::uint8_t B) {
  return B == StEight && !D.Set->Utf8;
}

// A byte inside a terminal's string. ST (ESC \) or BEL ends it, CAN or SUB
// aborts it, an ESC with anything else ends it and starts that sequence.
// Past StringCap its bytes are only counted. Returns false if it was not
// taken: the string is over and the byte starts afresh.
bool FeedString(KeyDecoder& D, std::uint8_t B) {
  if (D.StringEsc) {
    D.StringIntro = 0;
    if (B == '\\') return true;
    D.Held[0] = Esc;
    D.HeldLen = 1;
    return false;
  }
  if (B == Esc) {
    D.StringEsc = true;
  } else if (B == Bel || B == Can || B == Sub || EightBitSt(D, B)) {
    D.StringIntro = 0;
  } else {
    if (D.StringLen < StringCap) D.StringBody[D.StringLen] = B;
    if (D.StringLen <= StringCap) ++D.StringLen;
  }
  return true;
}

// An over-long sequence runs to its final byte; anything else ends it and
// counts on its own (returns false).
bool SkipDiscarded(KeyDecoder& D, std::uint8_t B) {
  if (IsParameter(B) || IsIntermediate(B)) return true;
  D.Discarding = false;
  return IsFinal(B);
}

// Hands a byte to the sequence or character under way. Returns false if
// nothing is under way or it did not take the byte.
bool FeedHeld(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (D.HeldLen == 0) return false;
  if (D.Held[0] != Esc) return FeedUtf8(D, B, Out);
  if (D.HeldLen == 1) return FeedAfterEsc(D, B, Out);
  return FeedSequence(D, B, Out);
}

void FeedByte(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (D.StringIntro != 0 && FeedString(D, B)) return;
  if (D.Discarding && SkipDiscarded(D, B)) return;
  if (FeedHeld(D, B, Out)) return;
  StartByte(D, B, Out);
}

// Forgets every unfinished sequence, character and string.
void DropPending(KeyDecoder& D) {
  D.HeldLen = 0;
  D.Discarding = false;
  D.StringIntro = 0;
  D.StringEsc = false;
  D.StringLen = 0;
  D.AltPrefix = false;
}

// The bytes after the first ESC of what never ended, to be typed: a CSI or
// SS3 sequence, or a string that still fits. Count 0 where nothing comes
// back (a lone ESC, a string past its cap, part of a character).
std::size_t HeldAfterEsc(const KeyDecoder& D, std::uint8_t* Bytes) {
  std::size_t Count = 0;
  if (D.StringIntro != 0) {
    if (D.StringLen > StringCap) return 0;
    Bytes[Count++] = D.StringIntro;
    std::memcpy(Bytes + Count, D.StringBody, static_cast<std::size_t>(D.StringLen));
    Count += static_cast<std::size_t>(D.StringLen);
    if (D.StringEsc) Bytes[Count++] = Esc;
  } else if (D.HeldLen > 1 && D.Held[0] == Esc && !D.Discarding) {
    Count = static_cast<std::size_t>(D.HeldLen - 1);
    std::memcpy(Bytes, D.Held + 1, Count);
  }
  return Count;
}

bool EscUnderWay(const KeyDecoder& D) {
  return D.StringIntro != 0 || (D.HeldLen > 0 && D.Held[0] == Esc && !D.Discarding);
}

// One round of the timeout: the Esc (and an Alt's ESC before it), then what
// followed it typed afresh, which may leave an ESC or part of a character
// held again.
void TimeOutOnce(KeyDecoder& D, std::vector<DecodedKey>& Out) {
  if (!EscUnderWay(D)) {
    DropPending(D);
    return;
  }
  std::uint8_t Typed[StringCap + 2];
  const std::size_t Count = HeldAfterEsc(D, Typed);
  const bool Cut = D.StringIntro != 0 && Count == 0;
  if (D.AltPrefix) Out.push_back({false, Esc});
  DropPending(D);
  if (Cut) return;
  Out.push_back({false, Esc});
  for (std::size_t I = 0; I < Count; ++I) FeedByte(D, Typed[I], Out);
}

}  // namespace

const TermKeyName* TermKeyNames(int& Count) {
  Count = static_cast<int>(sizeof KeyCapabilities / sizeof KeyCapabilities[0]);
  return KeyCapabilities;
}

void AddTermKey(TermKeys& Keys, const char* Bytes, DecodedKey Key) {
  const std::size_t Len = std::strlen(Bytes);
  if (Keys.Count == MaxTermKeys || Len < 2 || Len > sizeof(TermKey::Bytes)) return;
  if (static_cast<std::uint8_t>(Bytes[0]) != Esc) return;
  TermKey& K = Keys.Keys[Keys.Count++];
  std::memcpy(K.Bytes, Bytes, Len);
  K.Len = static_cast<std::uint8_t>(Len);
  K.Key = Key;
}

void ResetDecoder(KeyDecoder& D, std::uint8_t EraseChar, const Charset& Set) {
  std::memset(D.Held, 0, sizeof(D.Held));
  D.HeldLen = 0;
  D.EraseChar = EraseChar;
  D.Set = &Set;
  D.Extra = nullptr;
  D.Refused = false;
  D.Discarding = false;
  DropPending(D);
}

void UseTermKeys(KeyDecoder& D, const TermKeys* Keys) {
  D.Extra = Keys;
}

void DecodeBytes(KeyDecoder& D, const std::uint8_t* Bytes, std::size_t Count,
                 std::vector<DecodedKey>& Out) {
  for (std::size_t I = 0; I < Count; ++I) FeedByte(D, Bytes[I], Out);
}

bool DecoderWaiting(const KeyDecoder& D) {
  return D.HeldLen > 0 || D.Discarding || D.StringIntro != 0;
}

void DecodeTimeout(KeyDecoder& D, std::vector<DecodedKey>& Out) {
  // What is typed again can hold at most a last ESC, which the next round
  // makes an Esc, or part of a character, which it drops.
  for (int Round = 0; Round < 3 && DecoderWaiting(D); ++Round) TimeOutOnce(D, Out);
  DropPending(D);
}

}  // namespace platform
