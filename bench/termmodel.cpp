/*
 * Replays terminal output into a grid of cells and prices the bytes a screen needs. FeedTerminal
 * joins the held-back tail to the new bytes and hands each position to ParseEscape, Control or
 * ParseChar; the two parsers return the bytes they used, with 0 meaning that more input is needed.
 * Complete CSI sequences go on to Csi, and from there to Sgr or PrivateMode. Fail only records, so
 * a stream that broke strict mode is still followed. ResetTerminal has to run before the first
 * feed, since a Terminal has no initial values of its own. The floor functions only read the
 * cells.
 */
#include "bench/termmodel.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

constexpr char Esc = 0x1B;
// A sequence that has not ended after this many bytes is garbage.
constexpr std::size_t MaxSequence = 512;

// DEC special graphics for the bytes 0x5F-0x7E (box drawing in curses programs).
constexpr char32_t DecGraphics[32] = {
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

// Keeps the first reason and drops later ones, which may only follow from it. It does not stop
// anything: callers carry on and apply what they can.
void Fail(Terminal& T, const std::string& Why) {
  if (T.Strict && T.Fault.empty()) T.Fault = Why;
}

int Clamp(int V, int Low, int High) {
  return V < Low ? Low : V > High ? High : V;
}

// ParseCsi stores an omitted parameter as -1, so both a missing and an empty one give Default. An
// explicit 0 is passed through; callers that treat 0 as 1 use Count or rely on MoveTo's clamping.
int Param(const std::vector<int>& P, std::size_t I, int Default) {
  return I < P.size() && P[I] >= 0 ? P[I] : Default;
}

// A count parameter: absent or 0 means 1.
int Count(const std::vector<int>& P) {
  int N = Param(P, 0, 1);
  return N < 1 ? 1 : N;
}

// Erased cells take the background now in force but the default foreground and no flags, so a
// clear after a blue background was set leaves a blue screen.
TermCell Blank(const Terminal& T) {
  return {U' ', DefaultColour, T.Bg, 0};
}

// Both ends are inclusive, and nothing happens when From is past To.
void ClearRows(Terminal& T, int From, int To) {
  for (int Y = From; Y <= To; ++Y) {
    for (auto& C : T.Cells[Y]) C = Blank(T);
  }
}

// Moves rows Top to Bottom up by N, one row per pass; the top row is lost and a blank one enters
// at Bottom. Copying runs downwards so that each row is read before it is overwritten.
void ScrollUp(Terminal& T, int Top, int Bottom, int N) {
  for (; N > 0; --N) {
    for (int Y = Top; Y < Bottom; ++Y) {
      for (int X = 0; X < TermCols; ++X) T.Cells[Y][X] = T.Cells[Y + 1][X];
    }
    ClearRows(T, Bottom, Bottom);
  }
}

// The mirror of ScrollUp: copying runs upwards from Bottom, or the top row would be repeated
// through the whole region.
void ScrollDown(Terminal& T, int Top, int Bottom, int N) {
  for (; N > 0; --N) {
    for (int Y = Bottom; Y > Top; --Y) {
      for (int X = 0; X < TermCols; ++X) T.Cells[Y][X] = T.Cells[Y - 1][X];
    }
    ClearRows(T, Top, Top);
  }
}

// Keeps the column. Only the region's bottom row scrolls; a cursor below the region just moves
// down and stops at the last row of the screen.
void LineFeed(Terminal& T) {
  T.WrapPending = false;
  if (T.Y == T.Bottom) {
    ScrollUp(T, T.Top, T.Bottom, 1);
  } else if (T.Y < TermRows - 1) {
    ++T.Y;
  }
}

void ReverseIndex(Terminal& T) {
  T.WrapPending = false;
  if (T.Y == T.Top) {
    ScrollDown(T, T.Top, T.Bottom, 1);
  } else if (T.Y > 0) {
    --T.Y;
  }
}

// Writes at the cursor with the current colours and flags. After column 79 the cursor stays there
// and WrapPending is set; the wrap itself happens only when another character comes, so a full
// last row does not scroll by itself.
void Print(Terminal& T, char32_t Ch) {
  bool Graphics = T.ShiftedOut ? T.G1Graphics : T.G0Graphics;
  if (Graphics && Ch >= 0x5F && Ch <= 0x7E) Ch = DecGraphics[Ch - 0x5F];
  if (T.WrapPending) {
    // Terminals differ in where this character lands.
    Fail(T, "printing while a wrap is pending");
    T.X = 0;
    LineFeed(T);
  }
  T.Cells[T.Y][T.X] = {Ch, T.Fg, T.Bg, T.Flags};
  if (T.X == TermCols - 1) {
    T.WrapPending = true;
  } else {
    ++T.X;
  }
}

// Takes 0-based cells and pulls them onto the screen, so callers may pass -1 or sums past the
// edge. Any such move cancels a pending wrap.
void MoveTo(Terminal& T, int X, int Y) {
  T.X = Clamp(X, 0, TermCols - 1);
  T.Y = Clamp(Y, 0, TermRows - 1);
  T.WrapPending = false;
}

// A colour of SGR 38/48 at P[I] ("5;n" or "2;r;g;b"); advances I past it.
int ExtendedColour(const std::vector<int>& P, std::size_t& I) {
  int Kind = Param(P, I + 1, -1);
  if (Kind == 5 && I + 2 < P.size()) {
    int N = Clamp(Param(P, I + 2, 0), 0, 255);
    I += 2;
    return N;
  }
  if (Kind == 2 && I + 4 < P.size()) {
    int Rgb = RgbTag | Clamp(Param(P, I + 2, 0), 0, 255) << 16 |
              Clamp(Param(P, I + 3, 0), 0, 255) << 8 | Clamp(Param(P, I + 4, 0), 0, 255);
    I += 4;
    return Rgb;
  }
  // A cut or unknown form gives no way to tell where the next rendition starts, so the rest of the
  // list is dropped.
  I = P.size();
  return DefaultColour;
}

void Sgr(Terminal& T, const std::vector<int>& P) {
  if (P.empty()) {
    T.Fg = T.Bg = DefaultColour;
    T.Flags = 0;
    return;
  }
  for (std::size_t I = 0; I < P.size(); ++I) {
    // An empty parameter counts as 0, a full reset: "1;;4" sets bold, resets, then underlines.
    int C = P[I] < 0 ? 0 : P[I];
    if (C == 0) {
      T.Fg = T.Bg = DefaultColour;
      T.Flags = 0;
    } else if (C >= 30 && C <= 37) {
      T.Fg = C - 30;
    } else if (C >= 90 && C <= 97) {
      T.Fg = 8 + C - 90;
    } else if (C >= 40 && C <= 47) {
      T.Bg = C - 40;
    } else if (C == 5 || C == 25) {
      T.Flags = C == 5 ? T.Flags | Blink : T.Flags & ~Blink;
    } else if (C == 38 || C == 48) {
      bool Rgb = Param(P, I + 1, -1) == 2;
      int Colour = ExtendedColour(P, I);
      if (!Rgb) Fail(T, "SGR 38/48 other than 24-bit");
      (C == 38 ? T.Fg : T.Bg) = Colour;
    } else {
      // What curses-style programs use besides; the renderer sends none of it.
      Fail(T, "SGR " + std::to_string(C));
      if (C >= 100 && C <= 107) {
        T.Bg = 8 + C - 100;
      } else if (C == 39) {
        T.Fg = DefaultColour;
      } else if (C == 49) {
        T.Bg = DefaultColour;
      } else if (C == 1) {
        T.Flags |= Bold;
      } else if (C == 22) {
        T.Flags &= ~Bold;
      } else if (C == 4) {
        T.Flags |= Underlined;
      } else if (C == 24) {
        T.Flags &= ~Underlined;
      } else if (C == 7) {
        T.Flags |= Reverse;
      } else if (C == 27) {
        T.Flags &= ~Reverse;
      }
    }
  }
}

void PrivateMode(Terminal& T, const std::vector<int>& P, char Final) {
  // The extra test lets an empty list run once, as mode 0, so strict mode still notes it.
  for (std::size_t I = 0; I < P.size() || I == 0; ++I) {
    int Mode = Param(P, I, 0);
    if (Mode == 25 && (Final == 'h' || Final == 'l')) {
      T.CursorVisible = Final == 'h';
    } else if (Mode == 1036 && (Final == 's' || Final == 'h' || Final == 'r')) {
      // Alt sends Esc: nothing to show.
    } else if ((Mode == 1049 || Mode == 1047 || Mode == 47) && Final == 'h') {
      Fail(T, "alternate screen");
      ClearRows(T, 0, TermRows - 1);
    } else {
      Fail(T, "private mode " + std::to_string(Mode) + Final);
    }
  }
}

void Csi(Terminal& T, char Marker, std::string_view Inter, const std::vector<int>& P, char Final) {
  if (Marker == '?') {
    if (Final == 'h' || Final == 'l' || Final == 's' || Final == 'r') {
      PrivateMode(T, P, Final);
    } else if (Final != 'c') {  // the Linux console's cursor shape
      Fail(T, std::string("private CSI ") + Final);
    }
    return;
  }
  if (Marker != 0) {
    Fail(T, std::string("CSI ") + Marker + Final);
    return;
  }
  // None of these sequences changes a cell, so even the refused ones end here.
  if (!Inter.empty()) {
    if (Inter != " " || Final != 'q') Fail(T, std::string("CSI with intermediate ") + Final);
    return;  // DECSCUSR: the cursor's shape
  }
  // The renderer's own moves must never meet a pending wrap.
  auto Relative = [&](const char* What) {
    if (T.WrapPending) Fail(T, std::string(What) + " while a wrap is pending");
  };
  switch (Final) {
    case 'H':
    case 'f':
      // The sequence gives row before column, both from 1. An explicit 0 becomes -1 and is clamped
      // to the first row or column.
      MoveTo(T, Param(P, 1, 1) - 1, Param(P, 0, 1) - 1);
      break;
    case 'G':
    case '`':
      MoveTo(T, Param(P, 0, 1) - 1, T.Y);
      break;
    case 'C':
      Relative("CUF");
      MoveTo(T, T.X + Count(P), T.Y);
      break;
    case 'X': {
      Relative("ECH");
      // Erases from the cursor to at most the end of the row and leaves the cursor where it was.
      for (int N = Count(P), X = T.X; N > 0 && X < TermCols; --N, ++X) T.Cells[T.Y][X] = Blank(T);
      break;
    }
    case 'J': {
      int Mode = Param(P, 0, 0);
      if (Mode != 2) Fail(T, "ED other than 2");
      if (Mode == 2 || Mode == 3) {
        ClearRows(T, 0, TermRows - 1);
      } else if (Mode == 0) {
        for (int X = T.X; X < TermCols; ++X) T.Cells[T.Y][X] = Blank(T);
        if (T.Y + 1 < TermRows) ClearRows(T, T.Y + 1, TermRows - 1);
      } else if (Mode == 1) {
        if (T.Y > 0) ClearRows(T, 0, T.Y - 1);
        for (int X = 0; X <= T.X; ++X) T.Cells[T.Y][X] = Blank(T);
      }
      break;
    }
    case 'm':
      Sgr(T, P);
      break;
    default:
      // Everything below is a fault in strict mode, yet is still carried out, so that lenient mode
      // can follow it.
      Fail(T, std::string("CSI ") + Final);
      switch (Final) {
        case 'A':
          MoveTo(T, T.X, T.Y - Count(P));
          break;
        case 'B':
        case 'e':
          MoveTo(T, T.X, T.Y + Count(P));
          break;
        case 'D':
          MoveTo(T, T.X - Count(P), T.Y);
          break;
        case 'E':
          MoveTo(T, 0, T.Y + Count(P));
          break;
        case 'F':
          MoveTo(T, 0, T.Y - Count(P));
          break;
        case 'd':
          MoveTo(T, T.X, Param(P, 0, 1) - 1);
          break;
        case 'K': {
          int Mode = Param(P, 0, 0);
          // Mode 0 erases from the cursor to the end, 1 from the start through the cursor, and 2
          // the whole row.
          int From = Mode == 0 ? T.X : 0;
          int To = Mode == 1 ? T.X : TermCols - 1;
          for (int X = From; X <= To; ++X) T.Cells[T.Y][X] = Blank(T);
          break;
        }
        case '@': {
          // Limits the shift to the cells right of the cursor: at column 78 a count of 5 becomes
          // 2. The copy runs from the right end so that no source cell is overwritten before it is
          // read.
          int N = Clamp(Count(P), 0, TermCols - T.X);
          for (int X = TermCols - 1; X >= T.X + N; --X) T.Cells[T.Y][X] = T.Cells[T.Y][X - N];
          for (int X = T.X; X < T.X + N; ++X) T.Cells[T.Y][X] = Blank(T);
          break;
        }
        case 'P': {
          int N = Clamp(Count(P), 0, TermCols - T.X);
          // Closes the gap from left to right, the opposite order to insertion for the same
          // reason; blanks come in at the right end.
          for (int X = T.X; X + N < TermCols; ++X) T.Cells[T.Y][X] = T.Cells[T.Y][X + N];
          for (int X = TermCols - N; X < TermCols; ++X) T.Cells[T.Y][X] = Blank(T);
          break;
        }
        case 'L':
          // Inserting lines is a downward scroll of the part of the region from the cursor's row
          // on. Outside the region it does nothing.
          if (T.Y >= T.Top && T.Y <= T.Bottom) ScrollDown(T, T.Y, T.Bottom, Count(P));
          break;
        case 'M':
          if (T.Y >= T.Top && T.Y <= T.Bottom) ScrollUp(T, T.Y, T.Bottom, Count(P));
          break;
        case 'S':
          ScrollUp(T, T.Top, T.Bottom, Count(P));
          break;
        case 'T':
          ScrollDown(T, T.Top, T.Bottom, Count(P));
          break;
        case 'r': {
          int Top = Param(P, 0, 1) - 1;
          int Bottom = Param(P, 1, TermRows) - 1;
          if (Top < Bottom && Bottom < TermRows) {
            // "0;5r" gives a top of -1, which passes the comparison and is raised to row 0 here.
            T.Top = Clamp(Top, 0, TermRows - 1);
            T.Bottom = Bottom;
          }
          MoveTo(T, 0, 0);
          break;
        }
        case 's':
          T.SavedX = T.X;
          T.SavedY = T.Y;
          break;
        case 'u':
          MoveTo(T, T.SavedX, T.SavedY);
          break;
        default:
          break;  // window reports, modes, device queries: nothing to show
      }
  }
}

// Parses the CSI whose parameters start at Buf[I]; returns its length from I,
// or 0 when it is not complete yet.
std::size_t ParseCsi(Terminal& T, std::string_view Buf, std::size_t I) {
  // Nothing in T changes until the final byte is there, so an incomplete sequence can be parsed
  // again from its start on the next feed.
  std::size_t Start = I;
  char Marker = 0;
  if (I < Buf.size() && Buf[I] >= 0x3C && Buf[I] <= 0x3F) Marker = Buf[I++];
  std::vector<int> P;
  // -1 marks a parameter with no digits: "5;9" gives {5, 9}, ";9" gives {-1, 9}, and no parameters
  // at all give an empty list.
  int Cur = -1;
  bool Any = false;
  for (; I < Buf.size(); ++I) {
    char C = Buf[I];
    if (C >= '0' && C <= '9') {
      Cur = (Cur < 0 ? 0 : Cur * 10) + (C - '0');
      // The cap keeps a long run of digits from overflowing int and also bounds the passes of the
      // scroll loops.
      if (Cur > 100000) Cur = 100000;
      Any = true;
    } else if (C == ';' || C == ':') {
      P.push_back(Cur);
      Cur = -1;
      Any = true;
    } else {
      break;
    }
  }
  if (Any) P.push_back(Cur);
  std::size_t InterStart = I;
  while (I < Buf.size() && Buf[I] >= 0x20 && Buf[I] <= 0x2F) ++I;
  if (I >= Buf.size()) return 0;
  char Final = Buf[I];
  if (Final < 0x40 || Final > 0x7E) {
    Fail(T, "malformed CSI");
    return I - Start;  // drop what was read; the odd byte is taken as it comes
  }
  Csi(T, Marker, Buf.substr(InterStart, I - InterStart), P, Final);
  return I + 1 - Start;
}

// A string sequence (OSC, DCS, ...) from Buf[I], ended by BEL or ESC \.
std::size_t SkipString(std::string_view Buf, std::size_t I) {
  std::size_t Start = I;
  for (; I < Buf.size(); ++I) {
    if (Buf[I] == '\a') return I + 1 - Start;
    if (Buf[I] == Esc) {
      // The ESC may be the first half of the terminator, so the other half has to arrive before
      // this can be decided.
      if (I + 1 >= Buf.size()) return 0;
      if (Buf[I + 1] == '\\') return I + 2 - Start;
    }
  }
  return 0;
}

// The escape sequence at Buf[I]; 0 when it is not complete yet.
std::size_t ParseEscape(Terminal& T, std::string_view Buf, std::size_t I) {
  if (I + 1 >= Buf.size()) return 0;
  char C = Buf[I + 1];
  if (C == '[') {
    std::size_t N = ParseCsi(T, Buf, I + 2);
    // The 2 is for the ESC and the bracket; 0 must stay 0, or an unfinished sequence would count
    // as used.
    return N == 0 ? 0 : N + 2;
  }
  Fail(T, std::string("ESC ") + C);
  switch (C) {
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': {
      std::size_t N = SkipString(Buf, I + 2);
      return N == 0 ? 0 : N + 2;
    }
    case '(':
    case ')':
    case '*':
    case '+':
    case '#':
    case '%':
      if (I + 2 >= Buf.size()) return 0;
      // Only the designator '0' selects line drawing; any other, such as 'B', switches it off for
      // that set. Print picks the set by ShiftedOut.
      if (C == '(') T.G0Graphics = Buf[I + 2] == '0';
      if (C == ')') T.G1Graphics = Buf[I + 2] == '0';
      return 3;
    case '7':
      // The same slot as CSI s and u; only the position is kept, not colours or character sets.
      T.SavedX = T.X;
      T.SavedY = T.Y;
      return 2;
    case '8':
      MoveTo(T, T.SavedX, T.SavedY);
      return 2;
    case 'M':
      ReverseIndex(T);
      return 2;
    case 'D':
      LineFeed(T);
      return 2;
    case 'E':
      T.X = 0;
      LineFeed(T);
      return 2;
    case 'c': {
      bool Strict = T.Strict;
      // ResetTerminal clears Fault, so it is put back afterwards; otherwise a reset in the stream
      // would hide an earlier fault. Bytes after the sequence survive because FeedTerminal works
      // on its own buffer.
      std::string Fault = T.Fault;
      ResetTerminal(T, Strict);
      T.Fault = Fault;
      return 2;
    }
    default:
      return 2;  // keypad modes and the like
  }
}

// One control byte.
void Control(Terminal& T, unsigned char B) {
  switch (B) {
    case '\r':
      T.X = 0;
      T.WrapPending = false;
      return;
    case '\b':
      if (T.WrapPending) Fail(T, "BS while a wrap is pending");
      T.WrapPending = false;
      if (T.X > 0) --T.X;
      return;
    case '\a':
      return;
    default:
      break;
  }
  // The bytes handled above are allowed in strict mode; the rest are noted and then followed.
  Fail(T, "control byte " + std::to_string(B));
  switch (B) {
    case '\n':
    case 0x0B:
    case 0x0C:
      LineFeed(T);
      break;
    case '\t':
      T.WrapPending = false;
      // Tab stops are every 8 columns: from 5 to 8, while from 75 the next would be 80, so the
      // cursor stops at 79.
      T.X = (T.X / 8 + 1) * 8 < TermCols ? (T.X / 8 + 1) * 8 : TermCols - 1;
      break;
    case 0x0E:
      T.ShiftedOut = true;
      break;
    case 0x0F:
      T.ShiftedOut = false;
      break;
    default:
      break;
  }
}

// One UTF-8 character at Buf[I]; 0 when it is cut.
std::size_t ParseChar(Terminal& T, std::string_view Buf, std::size_t I) {
  auto B = static_cast<unsigned char>(Buf[I]);
  // The lead byte gives the length; 0x80-0xBF can only continue a character, so as a lead it gets
  // 0.
  std::size_t Len = B < 0x80 ? 1 : B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC0 ? 2 : 0;
  if (Len == 0) {
    Fail(T, "bad UTF-8");
    Print(T, U'\uFFFD');
    return 1;
  }
  if (I + Len > Buf.size()) return 0;
  // The mask strips the length bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 96 88 gives 2,
  // then 0x96, then 0x2588.
  char32_t Ch = Len == 1 ? B : B & (0x7F >> Len);
  for (std::size_t K = 1; K < Len; ++K) {
    auto Next = static_cast<unsigned char>(Buf[I + K]);
    if ((Next & 0xC0) != 0x80) {
      Fail(T, "bad UTF-8");
      Print(T, U'\uFFFD');
      // Only the bytes before the wrong one are used up, so C3 followed by "(" shows U+FFFD and
      // then the "(".
      return K;
    }
    Ch = Ch << 6 | (Next & 0x3F);
  }
  Print(T, Ch);
  return Len;
}

// Colours are ignored: a space on a coloured background is blank too and costs nothing in the
// floor.
bool IsBlankCell(const TermCell& C) {
  return C.Ch == U' ' || C.Ch == 0;
}

bool SameLook(const TermCell& A, const TermCell& B) {
  return A.Fg == B.Fg && A.Bg == B.Bg && A.Flags == B.Flags;
}

// Decimal digits of a number that is not negative; 0 has one.
std::size_t Digits(int N) {
  std::size_t D = 1;
  for (; N >= 10; N /= 10) ++D;
  return D;
}

std::size_t ColourParamBytes(int Colour, bool Fore) {
  // Has to come before the RgbTag test, because -1 has every bit set and would pass as 24-bit.
  if (Colour == DefaultColour) return 2;  // 39, 49
  if (Colour & RgbTag) {
    // "38;2;" is 5 bytes, then three numbers with two separators: 255;0;128 makes 5 + 3 + 1 + 1 +
    // 1 + 3 = 14.
    return 5 + Digits(Colour >> 16 & 0xFF) + 1 + Digits(Colour >> 8 & 0xFF) + 1 +
           Digits(Colour & 0xFF);
  }
  if (Colour < 8) return 2;
  if (Colour < 16) return Fore ? 2 : 3;  // 9N, 10N
  return 5 + Digits(Colour);             // 38;5;N
}

void AddParam(std::size_t& Bytes, std::size_t& Params, std::size_t Len) {
  Bytes += Len;
  ++Params;
}

}  // namespace

void ResetTerminal(Terminal& T, bool Strict) {
  T.X = T.Y = 0;
  T.WrapPending = false;
  T.Fg = T.Bg = DefaultColour;
  T.Flags = 0;
  T.CursorVisible = true;
  T.Top = 0;
  T.Bottom = TermRows - 1;
  T.SavedX = T.SavedY = 0;
  T.G0Graphics = T.G1Graphics = T.ShiftedOut = false;
  T.Strict = Strict;
  T.Pending.clear();
  T.Fault.clear();
  // Last, because the blank cells take T.Bg, which must already be the default.
  ClearRows(T, 0, TermRows - 1);
}

void FeedTerminal(Terminal& T, std::string_view Bytes) {
  std::string Buf = T.Pending;
  Buf += Bytes;
  T.Pending.clear();
  std::size_t I = 0;
  while (I < Buf.size()) {
    auto B = static_cast<unsigned char>(Buf[I]);
    std::size_t Used;
    if (B == Esc) {
      Used = ParseEscape(T, Buf, I);
    } else if (B < 0x20 || B == 0x7F) {
      if (B != 0x7F) Control(T, B);
      Used = 1;
    } else {
      Used = ParseChar(T, Buf, I);
    }
    if (Used == 0) {
      // Held back to be parsed again from its first byte together with the next chunk. Past the
      // limit only that first byte is dropped and the rest is read as ordinary input.
      if (Buf.size() - I <= MaxSequence) {
        T.Pending = Buf.substr(I);
        return;
      }
      Fail(T, "endless sequence");
      Used = 1;
    }
    I += Used;
  }
}

bool SameScreen(const Terminal& A, const Terminal& B) {
  for (int Y = 0; Y < TermRows; ++Y) {
    for (int X = 0; X < TermCols; ++X) {
      const TermCell& P = A.Cells[Y][X];
      const TermCell& Q = B.Cells[Y][X];
      if (P.Ch != Q.Ch || !SameLook(P, Q)) return false;
    }
  }
  return true;
}

std::size_t Utf8Bytes(char32_t Ch) {
  return Ch < 0x80 ? 1 : Ch < 0x800 ? 2 : Ch < 0x10000 ? 3 : 4;
}

// Row counts from 1 and is not checked. A cell holding 0 is written as a space.
std::string TermRowText(const Terminal& T, int Row) {
  std::string S;
  for (const TermCell& C : T.Cells[Row - 1]) {
    char32_t Ch = C.Ch == 0 ? U' ' : C.Ch;
    if (Ch < 0x80) {
      S += static_cast<char>(Ch);
    } else if (Ch < 0x800) {
      S += static_cast<char>(0xC0 | Ch >> 6);
      S += static_cast<char>(0x80 | (Ch & 0x3F));
    } else if (Ch < 0x10000) {
      S += static_cast<char>(0xE0 | Ch >> 12);
      S += static_cast<char>(0x80 | (Ch >> 6 & 0x3F));
      S += static_cast<char>(0x80 | (Ch & 0x3F));
    } else {
      S += static_cast<char>(0xF0 | Ch >> 18);
      S += static_cast<char>(0x80 | (Ch >> 12 & 0x3F));
      S += static_cast<char>(0x80 | (Ch >> 6 & 0x3F));
      S += static_cast<char>(0x80 | (Ch & 0x3F));
    }
  }
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return S;
}

// Each row is searched by itself, so text that runs over a row's end is not found, nor are blanks
// that were cut from its end.
bool ScreenShows(const Terminal& T, std::string_view Text) {
  for (int Row = 1; Row <= TermRows; ++Row) {
    if (TermRowText(T, Row).find(Text) != std::string::npos) return true;
  }
  return false;
}

// Leaves out parameters equal to 1 where it can: ESC[H is 3 bytes, ESC[5H is 4, but column 5 of
// row 1 needs ESC[1;5H, 6.
std::size_t CupBytes(int X, int Y) {
  std::size_t Bytes = 3;  // ESC [ ... H
  if (X > 0 || Y > 0) Bytes += Digits(Y + 1);
  if (X > 0) Bytes += 1 + Digits(X + 1);
  return Bytes;
}

// With From null the defaults are taken to be in force, so only what differs from them is priced.
// Yellow on blue from null is 93;44: 3 + 2 + 2 and one separator, 8 bytes. Equal looks still give
// 3, so Floor asks only when the look changes.
std::size_t SgrBytes(const TermCell* From, const TermCell& To) {
  struct FlagCode {
    std::uint8_t Flag;
    std::size_t OnBytes, OffBytes;  // 1 / 22, 5 / 25, 7 / 27, 4 / 24
  };
  constexpr FlagCode Codes[] = {{Bold, 1, 2}, {Blink, 1, 2}, {Reverse, 1, 2}, {Underlined, 1, 2}};
  std::size_t Bytes = 3;  // ESC [ ... m
  std::size_t Params = 0;
  if (From == nullptr || From->Fg != To.Fg) {
    if (From != nullptr || To.Fg != DefaultColour)
      AddParam(Bytes, Params, ColourParamBytes(To.Fg, true));
  }
  if (From == nullptr || From->Bg != To.Bg) {
    if (From != nullptr || To.Bg != DefaultColour)
      AddParam(Bytes, Params, ColourParamBytes(To.Bg, false));
  }
  for (const FlagCode& F : Codes) {
    bool Was = From != nullptr && (From->Flags & F.Flag) != 0;
    bool Is = (To.Flags & F.Flag) != 0;
    if (Was != Is) AddParam(Bytes, Params, Is ? F.OnBytes : F.OffBytes);
  }
  if (Params > 1) Bytes += Params - 1;
  return Bytes;
}

std::size_t CufBytes(int N) {
  return N == 1 ? 3 : 3 + Digits(N);
}

namespace {

std::size_t Floor(const Terminal& T, bool CheapGaps) {
  std::size_t Total = 4;  // ESC [ 2 J
  // The last non-blank cell, kept from row to row, so a new row in the same colours needs no SGR.
  const TermCell* Pen = nullptr;
  for (int Y = 0; Y < TermRows; ++Y) {
    int RunEnd = -1;  // just past the last non-blank cell of this row so far
    for (int X = 0; X < TermCols; ++X) {
      const TermCell& C = T.Cells[Y][X];
      if (IsBlankCell(C)) continue;
      // A run starts at the row's edge or after a blank; later cells of the run need no move, as
      // printing advances the cursor.
      if (X == 0 || IsBlankCell(T.Cells[Y][X - 1])) {
        std::size_t Move = CupBytes(X, Y);
        // The first run of a row has nothing to its left to continue from, so it pays for a full
        // position. For later ones a gap of 2 costs 2 as blanks, and a gap of 9 costs 4 as ESC[9C.
        if (CheapGaps && RunEnd >= 0) {
          std::size_t Gap = static_cast<std::size_t>(X - RunEnd);
          Move = std::min({Move, CufBytes(X - RunEnd), Gap});
        }
        Total += Move;
      }
      RunEnd = X + 1;
      if (Pen == nullptr || !SameLook(*Pen, C)) Total += SgrBytes(Pen, C);
      Total += Utf8Bytes(C.Ch);
      Pen = &C;
    }
  }
  return Total;
}

}  // namespace

std::size_t FloorBytes(const Terminal& T) {
  return Floor(T, false);
}
// Never above FloorBytes, since the full position stays among the choices for each gap.
std::size_t TightFloorBytes(const Terminal& T) {
  return Floor(T, true);
}

}  // namespace bench
