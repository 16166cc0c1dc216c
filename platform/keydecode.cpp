// Terminal input to PC keys. Bytes go through one at a time, so a sequence or a
// UTF-8 character split across reads decodes exactly as one read in a piece.
#include "platform/keydecode.h"

#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t Esc = 27;
constexpr std::uint8_t Backspace = 8;
constexpr int HeldCap = static_cast<int>(sizeof(KeyDecoder::Held));

struct KeySequence {
  const char* Bytes;  // what follows the ESC
  bool Extended;
  std::uint8_t Code;  // character or scan code; 0: a key the PC keyboard did not have
  // Scan codes of the key with Shift, Alt or Ctrl alone (xterm's modifier
  // parameter, rxvt's ^ and $ finals); 0 where the PC had none.
  std::uint8_t Shift, Alt, Ctrl;
};

// Every sequence the decoder knows. A modified form (CSI 1;5D, CSI 15;2~,
// CSI 5^) is looked up by its plain form and takes the modifier's column.
// One-byte rows are the Alt keys: ESC and the character (letters in lower case).
constexpr KeySequence Sequences[] = {
    // F1-F4: SS3 (xterm, VT220, tmux), CSI n~ (rxvt), CSI [ x (Linux console)
    {"OP", true, 59, 84, 104, 94},
    {"OQ", true, 60, 85, 105, 95},
    {"OR", true, 61, 86, 106, 96},
    {"OS", true, 62, 87, 107, 97},
    {"[11~", true, 59, 84, 104, 94},
    {"[12~", true, 60, 85, 105, 95},
    {"[13~", true, 61, 86, 106, 96},
    {"[14~", true, 62, 87, 107, 97},
    {"[[A", true, 59, 0, 0, 0},
    {"[[B", true, 60, 0, 0, 0},
    {"[[C", true, 61, 0, 0, 0},
    {"[[D", true, 62, 0, 0, 0},
    {"[[E", true, 63, 0, 0, 0},
    // F5-F12
    {"[15~", true, 63, 88, 108, 98},
    {"[17~", true, 64, 89, 109, 99},
    {"[18~", true, 65, 90, 110, 100},
    {"[19~", true, 66, 91, 111, 101},
    {"[20~", true, 67, 92, 112, 102},
    {"[21~", true, 68, 93, 113, 103},
    {"[23~", true, 133, 0, 0, 0},
    {"[24~", true, 134, 0, 0, 0},
    // Arrows: CSI normally, SS3 in application cursor mode
    {"[A", true, 72, 0, 0, 0},
    {"[B", true, 80, 0, 0, 0},
    {"[C", true, 77, 0, 0, 116},
    {"[D", true, 75, 0, 0, 115},
    {"OA", true, 72, 0, 0, 0},
    {"OB", true, 80, 0, 0, 0},
    {"OC", true, 77, 0, 0, 116},
    {"OD", true, 75, 0, 0, 115},
    // rxvt's Ctrl+arrows; the PC had no Ctrl+Up or Ctrl+Down
    {"Oa", false, 0, 0, 0, 0},
    {"Ob", false, 0, 0, 0, 0},
    {"Oc", true, 116, 0, 0, 0},
    {"Od", true, 115, 0, 0, 0},
    // Home and End in all their forms: H/F, 1~/4~ (VT220, Linux, tmux), 7~/8~ (rxvt)
    {"[H", true, 71, 0, 0, 119},
    {"OH", true, 71, 0, 0, 119},
    {"[1~", true, 71, 0, 0, 119},
    {"[7~", true, 71, 0, 0, 119},
    {"[F", true, 79, 0, 0, 117},
    {"OF", true, 79, 0, 0, 117},
    {"[4~", true, 79, 0, 0, 117},
    {"[8~", true, 79, 0, 0, 117},
    // Ins, Del, PgUp, PgDn
    {"[2~", true, 82, 0, 0, 0},
    {"[3~", true, 83, 0, 0, 0},
    {"[5~", true, 73, 0, 0, 132},
    {"[6~", true, 81, 0, 0, 118},
    // Shift+Tab: CSI Z, or ESC TAB on the Linux console
    {"[Z", true, 15, 0, 0, 0},
    {"\t", true, 15, 0, 0, 0},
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
    // Alt+letter and Alt+digit, by the PC keyboard's rows
    {"q", true, 16, 0, 0, 0},
    {"w", true, 17, 0, 0, 0},
    {"e", true, 18, 0, 0, 0},
    {"r", true, 19, 0, 0, 0},
    {"t", true, 20, 0, 0, 0},
    {"y", true, 21, 0, 0, 0},
    {"u", true, 22, 0, 0, 0},
    {"i", true, 23, 0, 0, 0},
    {"o", true, 24, 0, 0, 0},
    {"p", true, 25, 0, 0, 0},
    {"a", true, 30, 0, 0, 0},
    {"s", true, 31, 0, 0, 0},
    {"d", true, 32, 0, 0, 0},
    {"f", true, 33, 0, 0, 0},
    {"g", true, 34, 0, 0, 0},
    {"h", true, 35, 0, 0, 0},
    {"j", true, 36, 0, 0, 0},
    {"k", true, 37, 0, 0, 0},
    {"l", true, 38, 0, 0, 0},
    {"z", true, 44, 0, 0, 0},
    {"x", true, 45, 0, 0, 0},
    {"c", true, 46, 0, 0, 0},
    {"v", true, 47, 0, 0, 0},
    {"b", true, 48, 0, 0, 0},
    {"n", true, 49, 0, 0, 0},
    {"m", true, 50, 0, 0, 0},
    {"1", true, 120, 0, 0, 0},
    {"2", true, 121, 0, 0, 0},
    {"3", true, 122, 0, 0, 0},
    {"4", true, 123, 0, 0, 0},
    {"5", true, 124, 0, 0, 0},
    {"6", true, 125, 0, 0, 0},
    {"7", true, 126, 0, 0, 0},
    {"8", true, 127, 0, 0, 0},
    {"9", true, 128, 0, 0, 0},
    {"0", true, 129, 0, 0, 0},
    {"-", true, 130, 0, 0, 0},
    {"=", true, 131, 0, 0, 0},
};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
constexpr int NoModifier = 1;
constexpr int ShiftModifier = 2;
constexpr int AltModifier = 3;
constexpr int CtrlModifier = 5;

const KeySequence* FindSequence(const char* Bytes) {
  for (const KeySequence& S : Sequences) {
    if (std::strcmp(S.Bytes, Bytes) == 0) return &S;
  }
  return nullptr;
}

// Delivers the row's key with that modifier; a combination the PC had no code
// for gives nothing.
void EmitSequence(const KeySequence& S, int Modifier, std::vector<DecodedKey>& Out) {
  DecodedKey Key{S.Extended, S.Code};
  if (Modifier == ShiftModifier) {
    Key = {true, S.Shift};
  } else if (Modifier == AltModifier) {
    Key = {true, S.Alt};
  } else if (Modifier == CtrlModifier) {
    Key = {true, S.Ctrl};
  } else if (Modifier != NoModifier) {
    Key.Code = 0;
  }
  if (Key.Code != 0) Out.push_back(Key);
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

// Decodes a finished CSI or SS3 sequence (Seq is what follows the ESC): reduces
// a modified form to its plain form and looks that up. Anything else, private
// markers, intermediates and sub-parameters included, is unknown and dropped.
void ResolveSequence(const std::uint8_t* Seq, int Len, std::vector<DecodedKey>& Out) {
  char Base[8];
  int BaseLen = 0;
  const char Intro = static_cast<char>(Seq[0]);
  const char Final = static_cast<char>(Seq[Len - 1]);
  if (Len == 3 && Seq[1] == '[') {  // the Linux console's CSI [ x
    Base[BaseLen++] = '[';
    Base[BaseLen++] = '[';
    Base[BaseLen++] = Final;
    Base[BaseLen] = '\0';
    if (const KeySequence* S = FindSequence(Base)) EmitSequence(*S, NoModifier, Out);
    return;
  }
  // Up to two numbers separated by ';'; numbers past 999 match no key.
  int Numbers[2] = {0, 0};
  bool Given[2] = {false, false};
  int Field = 0;
  for (int I = 1; I < Len - 1; ++I) {
    const std::uint8_t B = Seq[I];
    if (B == ';') {
      if (++Field > 1) return;
    } else if (B >= '0' && B <= '9') {
      Numbers[Field] = Numbers[Field] * 10 + (B - '0');
      if (Numbers[Field] > 999) return;
      Given[Field] = true;
    } else {
      return;
    }
  }
  int Modifier = NoModifier;
  Base[BaseLen++] = Intro;
  if (Final == '~' || Final == '^' || Final == '$') {
    // CSI n ~, CSI n ; m ~; rxvt marks Ctrl with ^ and Shift with $.
    if (Intro != '[' || !Given[0]) return;
    if (Final != '~' && Field > 0) return;
    if (Field > 0) Modifier = Given[1] ? Numbers[1] : NoModifier;
    if (Final == '^') Modifier = CtrlModifier;
    if (Final == '$') Modifier = ShiftModifier;
    AppendNumber(Base, BaseLen, Numbers[0]);
    Base[BaseLen++] = '~';
  } else {
    // CSI x, CSI 1 ; m x; SS3 x, and the older SS3 m x.
    if (Field > 0) {
      if (Numbers[0] != 1 || !Given[1]) return;
      Modifier = Numbers[1];
    } else if (Given[0]) {
      if (Intro != 'O') return;
      Modifier = Numbers[0];
    }
    Base[BaseLen++] = Final;
  }
  Base[BaseLen] = '\0';
  const KeySequence* S = FindSequence(Base);
  if (S == nullptr && Intro == '[' && Modifier != NoModifier) {
    // xterm sends modified F1-F4 as CSI 1 ; m P-S.
    Base[0] = 'O';
    S = FindSequence(Base);
  }
  if (S != nullptr) EmitSequence(*S, Modifier, Out);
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
  } else if (D.Utf8 && B >= 0x80) {
    // A lead byte starts a character; a stray continuation or a byte that can
    // never occur in UTF-8 is dropped.
    if (B >= 0xC2 && B <= 0xF4) {
      D.Held[0] = B;
      D.HeldLen = 1;
    }
  } else {
    EmitTyped(D, B, Out);
  }
}

// A byte after an ESC. Returns false if it was not taken: the held bytes are
// gone and the byte starts afresh.
//
// ESC and a byte that begins no sequence:
// - TAB: Shift+Tab (the Linux console);
// - a letter, digit, '-' or '=': its Alt key;
// - another printable character: an Alt key the PC did not have, dropped with its ESC;
// - a control character, DEL or a byte past ASCII: Esc was pressed and then
//   that key, quicker than the timeout (or Alt with it, which the PC did not
//   give either): Esc, then the key as it stands;
// - another ESC: Esc, and the second one waits for what follows it.
bool FeedEscape(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (D.HeldLen == 1) {
    if (B == '[' || B == 'O') {
      D.Held[D.HeldLen++] = B;
      return true;
    }
    D.HeldLen = 0;
    if (B == '\t' || (B >= 0x20 && B < 0x7F)) {
      const char Alt[2] = {static_cast<char>(B >= 'A' && B <= 'Z' ? B + ('a' - 'A') : B), '\0'};
      if (const KeySequence* S = FindSequence(Alt)) EmitSequence(*S, NoModifier, Out);
      return true;
    }
    Out.push_back({false, Esc});
    return false;
  }

  // Inside CSI or SS3. CSI takes parameters and intermediates, SS3 parameters
  // only (older terminals put a modifier there), then a final byte ends it.
  // The Linux console's CSI [ takes exactly one more byte.
  const bool Csi = D.Held[1] == '[';
  const bool Linux = Csi && D.HeldLen == 3 && D.Held[2] == '[';
  const bool RxvtShift = Csi && !Linux && B == '$' && OnlyDigits(D.Held + 2, D.HeldLen - 2);
  bool Continues = false;
  if (Csi && D.HeldLen == 2 && B == '[') {
    Continues = true;
  } else if (!Linux && !RxvtShift) {
    Continues = IsParameter(B) || (Csi && IsIntermediate(B));
  }
  if (Continues) {
    if (D.HeldLen == HeldCap) {
      // Longer than any key: drop it up to its final byte.
      D.HeldLen = 0;
      D.Discarding = true;
    } else {
      D.Held[D.HeldLen++] = B;
    }
    return true;
  }
  if (!IsFinal(B) && !RxvtShift) {
    // A control character or a byte past ASCII breaks the sequence: drop
    // what came so far and take the byte on its own.
    D.HeldLen = 0;
    return false;
  }
  if (D.HeldLen < HeldCap) {
    D.Held[D.HeldLen++] = B;
    ResolveSequence(D.Held + 1, D.HeldLen - 1, Out);
  }
  D.HeldLen = 0;
  return true;
}

// A byte after the start of a UTF-8 character. Returns false if it was not
// taken: the broken character is dropped and the byte starts afresh.
bool FeedUtf8(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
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
  const int Code = UnicodeToCp437(Ch);
  if (Code > 0) Out.push_back({false, static_cast<std::uint8_t>(Code)});
  return true;
}

void FeedByte(KeyDecoder& D, std::uint8_t B, std::vector<DecodedKey>& Out) {
  if (D.Discarding) {
    if (IsParameter(B) || IsIntermediate(B)) return;
    D.Discarding = false;
    if (IsFinal(B)) return;
    // Anything else ends the dropped sequence and counts on its own.
  }
  if (D.HeldLen > 0) {
    const bool Taken = D.Held[0] == Esc ? FeedEscape(D, B, Out) : FeedUtf8(D, B, Out);
    if (Taken) return;
  }
  StartByte(D, B, Out);
}

}  // namespace

void ResetDecoder(KeyDecoder& D, std::uint8_t EraseChar, bool Utf8) {
  std::memset(D.Held, 0, sizeof(D.Held));
  D.HeldLen = 0;
  D.EraseChar = EraseChar;
  D.Utf8 = Utf8;
  D.Discarding = false;
}

void DecodeBytes(KeyDecoder& D, const std::uint8_t* Bytes, std::size_t Count,
                 std::vector<DecodedKey>& Out) {
  for (std::size_t I = 0; I < Count; ++I) FeedByte(D, Bytes[I], Out);
}

bool DecoderWaiting(const KeyDecoder& D) {
  return D.HeldLen > 0 || D.Discarding;
}

void DecodeTimeout(KeyDecoder& D, std::vector<DecodedKey>& Out) {
  if (D.HeldLen > 0 && D.Held[0] == Esc) {
    if (D.HeldLen == 1) {
      Out.push_back({false, Esc});
    } else if (D.HeldLen == 2) {
      // ESC O was Alt+O after all; ESC [ is an Alt key the PC did not have.
      const char Alt[2] = {static_cast<char>(D.Held[1] == 'O' ? 'o' : D.Held[1]), '\0'};
      if (const KeySequence* S = FindSequence(Alt)) EmitSequence(*S, NoModifier, Out);
    }
  }
  D.HeldLen = 0;
  D.Discarding = false;
}

}  // namespace platform
