// The one-line field editor. While an edit runs the text is always MaxLen
// characters long: what was typed, then fill characters. A fill character
// counts as empty space wherever it stands, also one the user typed.
#include "toolkit/fieldedit.h"

#include <cstdlib>
#include <string_view>

#include "console/colours.h"
#include "toolkit/editkey.h"
#include "toolkit/screen.h"

namespace toolkit {

FieldEditState FieldState;

namespace {

// The rest of the edit in progress: what the caller passed, as used.
struct FieldSetup {
  console::TextRef Text;
  int Col;
  int Row;
  bool Numeric;
  std::uint8_t Fill;
};
FieldSetup Field;

constexpr std::uint8_t FieldFg = console::White;
constexpr std::uint8_t FieldBg = console::Blue;
constexpr std::uint8_t NumericMode = 'N';
constexpr int MaxTextLen = 255;

// What numeric mode makes of a key before it is carried out.
enum class Vetted : std::uint8_t { Carry, Refused, Done };

// The character at position P of the text, counted from 1.
std::uint8_t& At(int P) {
  return Field.Text.Chars[P - 1];
}

// The window part of the text, white on blue; the cursor stays where it is.
void Redraw() {
  const FieldEditState& S = FieldState;
  int Shown = S.MaxLen - S.First + 1;
  if (Shown > S.Width) Shown = S.Width;
  std::string_view Part(reinterpret_cast<const char*>(&At(S.First)),
                        static_cast<std::size_t>(Shown));
  WriteAt(static_cast<std::uint8_t>(Field.Col), static_cast<std::uint8_t>(Field.Row), Part, FieldFg,
          FieldBg);
}

// Just past the window the cursor shows in the last cell.
void PlaceCursor() {
  const FieldEditState& S = FieldState;
  int Cell = S.Pos - S.First;
  if (Cell == S.Width) Cell = S.Width - 1;
  GotoWrapped(static_cast<std::int16_t>(Field.Col + Cell), static_cast<std::int16_t>(Field.Row));
}

// After Right or End moved the cursor one on. From the state just past the
// window (Pos = First + Width) the step would leave the window behind; then
// the window moves only as far as it must, First = Pos - Width, which leaves
// the cursor just past the window again, in the last cell.
void FollowCursor() {
  FieldEditState& S = FieldState;
  if (S.Pos == S.First + S.Width) {
    ++S.First;
    Redraw();
  } else if (S.Pos > S.First + S.Width) {
    S.First = S.Pos - S.Width;
    Redraw();
  }
}

// Deletes the character at P; the rest moves left and a fill character comes in at the end.
void DeleteAt(int P) {
  for (int I = P; I < FieldState.MaxLen; ++I) At(I) = At(I + 1);
  At(FieldState.MaxLen) = Field.Fill;
}

void TypeChar(std::uint8_t C) {
  FieldEditState& S = FieldState;
  if (S.Pos == S.MaxLen) {
    // The last position: each further character replaces it, in both modes.
    At(S.MaxLen) = C;
    if (S.Pos == S.First + S.Width) ++S.First;
  } else {
    if (S.InsertMode) {
      // The text's last character is lost, whatever it is.
      for (int I = S.MaxLen; I > S.Pos; --I) At(I) = At(I - 1);
    }
    At(S.Pos) = C;
    // Tested before the cursor moves: after typing in the last cell the
    // cursor stays there, and the window moves at the next character.
    if (S.Pos == S.First + S.Width) ++S.First;
    ++S.Pos;
  }
  Redraw();
}

// Numbers only: digits and the space always; "-" first and once; "." once,
// and typed on the text's own "." it only moves the cursor on.
Vetted VetNumeric(std::uint8_t Ch) {
  FieldEditState& S = FieldState;
  if (EditCommand == CmdOtherChar) return Vetted::Refused;
  if (EditCommand != CmdNumberChar) return Vetted::Carry;
  if (Ch == '-') {
    return (S.Pos == 1 && At(1) != '-') ? Vetted::Carry : Vetted::Refused;
  }
  if (Ch == '.') {
    for (int I = 1; I <= S.MaxLen; ++I) {
      if (At(I) == '.' && I != S.Pos) return Vetted::Refused;
    }
    if (At(S.Pos) == '.') {
      if (S.Pos == S.First + S.Width) ++S.First;
      if (S.Pos < S.MaxLen) ++S.Pos;
      Redraw();
      return Vetted::Done;
    }
  }
  return Vetted::Carry;
}

// Carries out EditCommand for the key Ch; true when the key moved the cursor
// out of the field and so ends the edit.
bool CarryOut(std::uint8_t Ch) {
  FieldEditState& S = FieldState;
  switch (EditCommand) {
    case CmdOtherChar:
    case CmdNumberChar:
    case CmdSpace:
      TypeChar(Ch);
      return false;
    case CmdBackspace:
      if (S.Pos > 1) {
        --S.Pos;
        DeleteAt(S.Pos);
        // The window moves back with the cursor, so the text right of it keeps its cells.
        if (S.First > 1) --S.First;
        Redraw();
      }
      return false;
    case CmdDelete:
      DeleteAt(S.Pos);
      Redraw();
      return false;
    case CmdLeft:
      if (S.Pos == 1) return true;
      --S.Pos;
      if (S.Pos < S.First) {
        --S.First;
        Redraw();
      }
      return false;
    case CmdRight:
      if (At(S.Pos) == Field.Fill || S.Pos >= S.MaxLen) return true;
      ++S.Pos;
      FollowCursor();
      return false;
    case CmdHome:
      S.Pos = 1;
      if (S.First > 1) {
        S.First = 1;
        Redraw();
      }
      return false;
    case CmdEnd:
      while (At(S.Pos) != Field.Fill && S.Pos < S.MaxLen) {
        ++S.Pos;
        FollowCursor();
      }
      return false;
    case CmdInsert:
      // Shows in the cursor shape at the next wait.
      S.InsertMode = !S.InsertMode;
      return false;
    case CmdEnter:
    case CmdTab:
      return false;
    default:
      // Function keys, Esc, Up, Down, PgUp, PgDn, Shift+Tab and keys without a command.
      Beep(1);
      return false;
  }
}

// Faults must not pass unnoticed, in any build: the window holds the cursor,
// the cursor stays in the text and the text keeps its length.
void CheckState() {
  const FieldEditState& S = FieldState;
  bool Sound = S.First >= 1 && S.First <= S.Pos && S.Pos <= S.First + S.Width &&
               S.Pos <= S.MaxLen && *Field.Text.Length == S.MaxLen;
  if (!Sound) std::abort();
}

// Cuts the trailing fill characters; fill characters inside the text and
// spaces stay. The field on the screen keeps showing the fill.
void TrimFill() {
  int L = *Field.Text.Length;
  while (L > 0 && At(L) == Field.Fill) --L;
  *Field.Text.Length = static_cast<std::uint8_t>(L);
  CursorNormal();
}

}  // namespace

void EditField(console::TextRef Text, std::int16_t Width, std::int16_t MaxLen, std::int16_t Col,
               std::int16_t Row, std::uint8_t Mode, std::uint16_t Fill) {
  // Beyond the caller's limits the edit keeps to what Text and the screen can hold.
  int Room = Text.Capacity < MaxTextLen ? Text.Capacity : MaxTextLen;
  if (Room < 1) {
    // No room for even one character: the text is left empty.
    *Text.Length = 0;
    return;
  }
  int Len = MaxLen;
  if (Len > Room) Len = Room;
  if (Len < 1) Len = 1;

  // Only the low byte of Fill is a character; it is used the same way for
  // filling and for telling empty space.
  Field = {Text, Col, Row, Mode == NumericMode, static_cast<std::uint8_t>(Fill)};
  FieldState = {1, 1, true, Width < 1 ? 1 : static_cast<int>(Width), Len};

  for (int I = 1; I <= Len; ++I) At(I) = Field.Fill;
  *Text.Length = static_cast<std::uint8_t>(Len);
  Redraw();

  for (;;) {
    PlaceCursor();
    bool Extended = false;
    std::uint8_t Ch = 0;
    ReadEditKey(Extended, Ch, FieldState.InsertMode ? 'S' : 'B', 'O');
    Vetted V = Vetted::Carry;
    if (Field.Numeric) V = VetNumeric(Ch);
    if (V == Vetted::Refused) EditCommand = CmdNone;
    bool Leaves = V != Vetted::Done && CarryOut(Ch);
    CheckState();
    if (Leaves || EditCommand == CmdEnter || EditCommand == CmdTab) break;
  }
  TrimFill();
}

}  // namespace toolkit
