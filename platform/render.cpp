// The frame renderer. The front image is what the terminal shows; a frame
// sends only the cells where the next image looks different, choosing the
// shortest cursor moves and colour changes it can find.
#include "platform/render.h"

#include <cstring>

#include "platform/charset.h"

namespace platform {

namespace {

// The cells the terminal shows: the image's first O.Rows rows.
int ShownCells(const RenderOptions& O) {
  return ScreenCols * O.Rows;
}

// What shows each visible cursor shape; the PC cursor blinks.
struct ShapeSequence {
  const char* Xterm;  // DECSCUSR
  const char* Linux;  // the Linux console's own cursor sequence
};
constexpr ShapeSequence UnderlineOn = {"\x1b[3 q", "\x1b[?2c"};
constexpr ShapeSequence BlockOn = {"\x1b[1 q", "\x1b[?8c"};
constexpr ShapeSequence DefaultShape = {"\x1b[0 q", "\x1b[?0c"};
constexpr const char* CursorHide = "\x1b[?25l";
constexpr const char* CursorShow = "\x1b[?25h";
constexpr const char* ClearAll = "\x1b[2J";
constexpr const char* ClearBelow = "\x1b[J";
constexpr const char* ClearAbove = "\x1b[1J";

// A blank run this long may be erased with ECH instead of written.
constexpr int EraseMinCells = 8;
// With fewer changed cells a clear of the whole terminal cannot pay off.
constexpr int ClearTrialCells = 80;

// Fallback foreground of a clear when no text stands on its background.
constexpr int ClearForeground = 7;

// Every cell of every row: what a frame looks at when it cannot know less.
struct AllRows {
  RowSpan Row[ScreenRows];
};
constexpr AllRows Everything = [] {
  AllRows A{};
  for (RowSpan& R : A.Row) R = {0, ScreenCols};
  return A;
}();

bool IsBlank(std::uint8_t Ch) {
  return Ch == 0 || Ch == 32 || Ch == 255;
}
int Foreground(int Attr) {
  return Attr & 0x0F;
}
int Background(int Attr) {
  return (Attr >> 4) & 0x07;
}
bool Blinks(int Attr) {
  return (Attr & 0x80) != 0;
}

std::uint8_t CharOf(const ScreenImage& Img, int I) {
  return Img.Cells[2 * I];
}
std::uint8_t AttrOf(const ScreenImage& Img, int I) {
  return Img.Cells[2 * I + 1];
}

// What of an attribute the terminal can show: without colour only the blink.
int Shown(int Attr, const RenderOptions& O) {
  return O.Colours > 0 || Attr < 0 ? Attr : Attr & 0x80;
}

// Whether erasing paints the pen's background: with bce, or when every
// background is the terminal's own anyway.
bool ErasePaints(const RenderOptions& O) {
  return O.Bce || O.Colours == 0;
}

// A clear of the whole terminal must be in its default colours: the window
// has cells outside the screen, which the pen's background would paint (on
// any terminal that erases in it, whatever its entry says).
bool ClearsInDefault(const RenderOptions& O) {
  return O.Outside && O.Colours > 0;
}

// Blanks show nothing of their foreground or blink.
// Inlined: every frame asks it of every cell it looks at.
[[gnu::always_inline]] inline bool LookAlike(const RenderState& S, const ScreenImage& B, int I) {
  if (S.Unpainted[I]) return false;
  const ScreenImage& A = S.Front;
  // Most cells a frame looks at are the same to the byte.
  std::uint16_t CellA, CellB;
  std::memcpy(&CellA, A.Cells + 2 * I, 2);
  std::memcpy(&CellB, B.Cells + 2 * I, 2);
  if (CellA == CellB) return true;
  return IsBlank(CharOf(A, I)) && IsBlank(CharOf(B, I)) &&
         Background(AttrOf(A, I)) == Background(AttrOf(B, I));
}

// Every blank goes out as a space: they all look the same, and a space is one byte.
void AppendCellGlyph(std::string& Out, std::uint8_t Ch, const RenderOptions& O) {
  if (IsBlank(Ch)) {
    Out += ' ';
  } else {
    AppendGlyph(Out, Ch, *O.Set);
  }
}

// Decimal digits of N, at least one.
std::size_t Digits(int N) {
  std::size_t D = 1;
  for (; N >= 10; N /= 10) ++D;
  return D;
}

void AppendNumber(std::string& Out, int N) {
  if (N < 0) {
    Out += std::to_string(N);
    return;
  }
  char Buf[10];
  std::size_t Len = Digits(N);
  for (std::size_t I = Len; I > 0; N /= 10) Buf[--I] = static_cast<char>('0' + N % 10);
  Out.append(Buf, Len);
}

void AppendParam(std::string& Out, bool& First) {
  if (!First) Out += ';';
  First = false;
}

void AppendColour(std::string& Out, bool Fore, int Pc, bool TrueColor) {
  if (TrueColor) {
    std::uint32_t Rgb = VgaRgb[Pc];
    Out += Fore ? "38;2;" : "48;2;";
    AppendNumber(Out, static_cast<int>(Rgb >> 16));
    Out += ';';
    AppendNumber(Out, static_cast<int>((Rgb >> 8) & 0xFF));
    Out += ';';
    AppendNumber(Out, static_cast<int>(Rgb & 0xFF));
    return;
  }
  int Base = !Fore ? 40 : Pc < 8 ? 30 : 90;
  AppendNumber(Out, Base + AnsiOfPc[Pc & 7]);
}

// With eight colours a bright foreground is bold plus its base colour.
void AppendBoldForeground(std::string& Out, bool& First, int Old, int New) {
  bool Known = Old >= 0;
  bool Bold = Foreground(New) >= 8;
  if (Known ? Bold != (Foreground(Old) >= 8) : Bold) {
    AppendParam(Out, First);
    Out += Bold ? "1" : "22";
  }
  if (!Known || (Foreground(Old) & 7) != (Foreground(New) & 7)) {
    AppendParam(Out, First);
    AppendColour(Out, true, Foreground(New) & 7, false);
  }
}

void AppendColours(std::string& Out, bool& First, int Old, int New, const RenderOptions& O) {
  bool Known = Old >= 0;
  if (O.Colours < 16 && !O.TrueColor) {
    AppendBoldForeground(Out, First, Old, New);
  } else if (!Known || Foreground(Old) != Foreground(New)) {
    AppendParam(Out, First);
    AppendColour(Out, true, Foreground(New), O.TrueColor);
  }
  if (!Known || Background(Old) != Background(New)) {
    AppendParam(Out, First);
    AppendColour(Out, false, Background(New), O.TrueColor);
  }
}

// SGR from pen Old (-1: unknown) to pen New, naming only what changes.
void AppendPen(std::string& Out, int Old, int New, const RenderOptions& O) {
  if (Old == New) return;
  bool Known = Old >= 0;
  bool First = true;
  Out += "\x1b[";
  if (!Known) {
    Out += '0';
    First = false;
  }
  if (O.Colours > 0) AppendColours(Out, First, Old, New, O);
  if (Known ? Blinks(Old) != Blinks(New) : Blinks(New)) {
    AppendParam(Out, First);
    Out += Blinks(New) ? "5" : "25";
  }
  Out += 'm';
}

// The pen a cell is drawn with: a blank needs only the background, so a known
// pen keeps its foreground and blink.
int PenFor(int Pen, std::uint8_t Ch, std::uint8_t Attr) {
  if (Pen < 0 || !IsBlank(Ch)) return Attr;
  return (Pen & 0x8F) | (Attr & 0x70);
}

bool PenFits(int Pen, std::uint8_t Ch, std::uint8_t Attr) {
  if (Pen < 0) return false;
  return IsBlank(Ch) ? Background(Pen) == Background(Attr) : Pen == Attr;
}

void SetPen(RenderState& S, int Pen, const RenderOptions& O, std::string& Out) {
  Pen = Shown(Pen, O);
  AppendPen(Out, S.PenAttr, Pen, O);
  S.PenAttr = Pen;
}

void AppendCup(std::string& Out, int X, int Y) {
  Out += "\x1b[";
  if (X > 0 || Y > 0) AppendNumber(Out, Y + 1);
  if (X > 0) {
    Out += ';';
    AppendNumber(Out, X + 1);
  }
  Out += 'H';
}

void AppendCsiCount(std::string& Out, int N, char Final) {
  Out += "\x1b[";
  if (N != 1) AppendNumber(Out, N);
  Out += Final;
}

// Lengths of what AppendCup and AppendCsiCount would append.
std::size_t CupLength(int X, int Y) {
  std::size_t Len = 3;
  if (X > 0 || Y > 0) Len += Digits(Y + 1);
  if (X > 0) Len += 1 + Digits(X + 1);
  return Len;
}

std::size_t CsiCountLength(int N) {
  return N != 1 ? 3 + Digits(N) : 3;
}

// Moves the cursor right by writing again the cells it passes over: only when
// they are unchanged and the pen draws them as they are. False when that is
// impossible or not shorter than Limit bytes.
bool AppendRewrite(const RenderState& S, const ScreenImage& Back, const RenderOptions& O, int Y,
                   int FromX, int ToX, std::size_t Limit, std::string& Out) {
  for (int X = FromX; X < ToX; ++X) {
    int I = Y * ScreenCols + X;
    if (!LookAlike(S, Back, I) || !PenFits(S.PenAttr, CharOf(Back, I), AttrOf(Back, I))) {
      return false;
    }
    AppendCellGlyph(Out, CharOf(Back, I), O);
    if (Out.size() >= Limit) return false;
  }
  return true;
}

// The column TermX holds after a glyph in the last column where the
// terminal defers its wrap (O.Wraps): the next glyph lands at the start of
// the next row, and a carriage return keeps the cursor on this one.
constexpr int PendingWrap = ScreenCols;

enum class MoveKind : std::uint8_t {
  None,
  Position,  // CUP; nothing else of the move is sent
  Wrap,      // nothing: the glyph that follows a pending wrap lands there
  Forward,
  Rewrite,
  Column,
  Return,
  Back
};
enum class RowMove : std::uint8_t { None, LineFeeds, Down, Up };

// A move: a carriage return first or not, then across the rows, then along
// the target row (Kind).
struct Move {
  MoveKind Kind;
  std::size_t Length;  // bytes it takes
  bool ReturnFirst = false;
  RowMove Rows = RowMove::None;
};

// The shortest way across the rows from FromY to Y, with its length.
RowMove CrossRows(int FromY, int Y, std::size_t& Length) {
  if (Y == FromY) {
    Length = 0;
    return RowMove::None;
  }
  if (Y < FromY) {
    Length = CsiCountLength(FromY - Y);
    return RowMove::Up;
  }
  // A line feed a row, which on a row above the bottom one never scrolls.
  const std::size_t Feeds = static_cast<std::size_t>(Y - FromY);
  Length = CsiCountLength(Y - FromY);
  if (Feeds > Length) return RowMove::Down;
  Length = Feeds;
  return RowMove::LineFeeds;
}

// The shortest way along row Y from column FromX to X, the first of equally
// short ones; Length is above Limit when none is shorter than Limit. A
// rewrite's bytes are left in Rewrite.
Move AlongRow(const RenderState& S, const ScreenImage& Back, const RenderOptions& O, int Y,
              int FromX, int X, std::size_t Limit, std::string& Rewrite) {
  if (FromX == X) return {MoveKind::None, 0};
  Move Best = {MoveKind::Position, Limit};
  if (X > FromX) {
    const std::size_t Forward = CsiCountLength(X - FromX);
    if (Forward < Best.Length) Best = {MoveKind::Forward, Forward};
    // Every cell rewritten takes at least a byte.
    if (static_cast<std::size_t>(X - FromX) < Best.Length) {
      Rewrite.clear();
      if (AppendRewrite(S, Back, O, Y, FromX, X, Best.Length, Rewrite)) {
        Best = {MoveKind::Rewrite, Rewrite.size()};
      }
    }
  } else {
    const std::size_t Column = CsiCountLength(X + 1);
    if (Column < Best.Length) Best = {MoveKind::Column, Column};
    if (X == 0 && 1 < Best.Length) Best = {MoveKind::Return, 1};
    if (X == FromX - 1 && 1 < Best.Length) Best = {MoveKind::Back, 1};
  }
  return Best;
}

// The shortest way found from (FromX, FromY), -1 when unknown, to (X, Y); the
// first of equally short ones. ForPrint: a glyph is written there next. A
// rewrite's bytes are left in Rewrite.
Move ChooseMove(const RenderState& S, const ScreenImage& Back, const RenderOptions& O, int FromX,
                int FromY, int X, int Y, bool ForPrint, std::string& Rewrite) {
  if (FromX == X && FromY == Y) return {MoveKind::None, 0};
  Move Best = {MoveKind::Position, CupLength(X, Y)};
  if (FromX < 0 || FromY < 0) return Best;
  const bool Pending = FromX == PendingWrap;
  if (Pending && ForPrint && X == 0 && Y == FromY + 1) return {MoveKind::Wrap, 0};
  std::string Along;
  // Across the rows, then along the row; where a wrap is pending terminals
  // differ on the column a move starts from, and only a carriage return
  // leaves it.
  for (bool ReturnFirst : {false, true}) {
    if (ReturnFirst ? FromX == 0 : Pending) continue;
    std::size_t Length;
    const RowMove Rows = CrossRows(FromY, Y, Length);
    Length += ReturnFirst ? 1 : 0;
    if (Length >= Best.Length) continue;
    const Move A = AlongRow(S, Back, O, Y, ReturnFirst ? 0 : FromX, X, Best.Length - Length, Along);
    if (Length + A.Length >= Best.Length) continue;
    Best = {A.Kind, Length + A.Length, ReturnFirst, Rows};
    if (A.Kind == MoveKind::Rewrite) Rewrite.swap(Along);
  }
  return Best;
}

void AppendMove(const RenderState& S, const ScreenImage& Back, const RenderOptions& O, int FromX,
                int FromY, int X, int Y, bool ForPrint, std::string& Out) {
  std::string Rewrite;
  const Move M = ChooseMove(S, Back, O, FromX, FromY, X, Y, ForPrint, Rewrite);
  if (M.Kind == MoveKind::Position) {
    AppendCup(Out, X, Y);
    return;
  }
  if (M.ReturnFirst) {
    Out += '\r';
    FromX = 0;
  }
  switch (M.Rows) {
    case RowMove::None:
      break;
    case RowMove::LineFeeds:
      Out.append(static_cast<std::size_t>(Y - FromY), '\n');
      break;
    case RowMove::Down:
      AppendCsiCount(Out, Y - FromY, 'B');
      break;
    case RowMove::Up:
      AppendCsiCount(Out, FromY - Y, 'A');
      break;
  }
  switch (M.Kind) {
    case MoveKind::None:
    case MoveKind::Position:
    case MoveKind::Wrap:
      break;
    case MoveKind::Forward:
      AppendCsiCount(Out, X - FromX, 'C');
      break;
    case MoveKind::Rewrite:
      Out += Rewrite;
      break;
    case MoveKind::Column:
      AppendCsiCount(Out, X + 1, 'G');
      break;
    case MoveKind::Return:
      Out += '\r';
      break;
    case MoveKind::Back:
      Out += '\b';
      break;
  }
}

void MoveTo(RenderState& S, const ScreenImage& Back, const RenderOptions& O, int X, int Y,
            bool ForPrint, std::string& Out) {
  // Most cells drawn follow the one before.
  if (S.TermX == X && S.TermY == Y) return;
  AppendMove(S, Back, O, S.TermX, S.TermY, X, Y, ForPrint, Out);
  S.TermX = X;
  S.TermY = Y;
}

void CopyCell(RenderState& S, const ScreenImage& Back, int I) {
  S.Unpainted[I] = false;
  S.Front.Cells[2 * I] = Back.Cells[2 * I];
  S.Front.Cells[2 * I + 1] = Back.Cells[2 * I + 1];
}

void DrawCell(RenderState& S, const ScreenImage& Back, const RenderOptions& O, int I,
              std::string& Out) {
  int X = I % ScreenCols;
  int Y = I / ScreenCols;
  SetPen(S, PenFor(S.PenAttr, CharOf(Back, I), AttrOf(Back, I)), O, Out);
  MoveTo(S, Back, O, X, Y, true, Out);
  AppendCellGlyph(Out, CharOf(Back, I), O);
  CopyCell(S, Back, I);
  if (X < ScreenCols - 1) {
    S.TermX = X + 1;
  } else if (O.Wraps) {
    S.TermX = PendingWrap;
  } else {
    // Where the next character lands differs between terminals.
    S.TermX = -1;
    S.TermY = -1;
  }
}

bool CursorShown(const ScreenImage& Back) {
  return ShapeOf(Back.CursorStartLine, Back.CursorEndLine) != CursorShape::Hidden;
}

int Clamp(int V, int Low, int High) {
  return V < Low ? Low : V > High ? High : V;
}

// Where output goes after cell Last: the next cell that needs drawing
// (Draws), or the cursor; -1 when nothing follows. Only cells in Look can
// need drawing.
int NextTarget(const RenderState& S, const ScreenImage& Back, const RowSpan* Look,
               const RenderOptions& O, int Last, bool& Draws) {
  int From = Last + 1;
  Draws = true;
  for (int Y = From / ScreenCols, X = From % ScreenCols; Y < O.Rows; ++Y, X = 0) {
    for (int C = X > Look[Y].From ? X : Look[Y].From; C < Look[Y].To; ++C) {
      int I = Y * ScreenCols + C;
      if (!LookAlike(S, Back, I)) return I;
    }
  }
  Draws = false;
  if (!CursorShown(Back)) return -1;
  return Clamp(Back.CursorY, 0, O.Rows - 1) * ScreenCols + Clamp(Back.CursorX, 0, ScreenCols - 1);
}

std::size_t MoveCost(const RenderState& S, const ScreenImage& Back, const RenderOptions& O,
                     int FromX, int FromY, int Target, bool ForPrint) {
  if (Target < 0) return 0;
  std::string Rewrite;
  return ChooseMove(S, Back, O, FromX, FromY, Target % ScreenCols, Target / ScreenCols, ForPrint,
                    Rewrite)
      .Length;
}

// At cell I, a blank that needs drawing, with the pen already set: moves
// there and erases the blanks of the run with ECH when that beats writing
// them. Returns the last cell dealt with, or -1 when the run is better
// written.
int TryErase(RenderState& S, const ScreenImage& Back, const RowSpan* Look, const RenderOptions& O,
             int I, std::string& Out) {
  if (!ErasePaints(O)) return -1;
  int RowEnd = (I / ScreenCols + 1) * ScreenCols;
  // Past the row's span every cell looks alike already: none can end the run.
  int LookEnd = I / ScreenCols * ScreenCols + Look[I / ScreenCols].To;
  int Bg = Background(AttrOf(Back, I));
  int Last = I;
  for (int J = I; J < LookEnd && IsBlank(CharOf(Back, J)) && Background(AttrOf(Back, J)) == Bg;
       ++J) {
    if (!LookAlike(S, Back, J)) Last = J;
  }
  int Count = Last - I + 1;
  if (Count < EraseMinCells) return -1;

  bool Draws;
  int Target = NextTarget(S, Back, Look, O, Last, Draws);
  int X = I % ScreenCols;
  int Y = I / ScreenCols;
  bool EndsRow = Last + 1 == RowEnd;
  // An erase needs the cursor on the cell; a glyph may get there by a wrap.
  std::size_t EraseCost = MoveCost(S, Back, O, S.TermX, S.TermY, I, false) + CsiCountLength(Count) +
                          MoveCost(S, Back, O, X, Y, Target, Draws);
  const int AfterX = !EndsRow ? X + Count : O.Wraps ? PendingWrap : -1;
  std::size_t WriteCost = MoveCost(S, Back, O, S.TermX, S.TermY, I, true) + Count +
                          MoveCost(S, Back, O, AfterX, AfterX < 0 ? -1 : Y, Target, Draws);
  if (EraseCost >= WriteCost) return -1;

  MoveTo(S, Back, O, X, Y, false, Out);
  AppendCsiCount(Out, Count, 'X');
  for (int J = I; J <= Last; ++J) CopyCell(S, Back, J);
  return Last;
}

// Draws the cells of Look that need it, in reading order; every cell
// outside Look must look alike already.
void DrawChanges(RenderState& S, const ScreenImage& Back, const RowSpan* Look,
                 const RenderOptions& O, std::string& Out) {
  for (int Y = 0; Y < O.Rows; ++Y) {
    for (int X = Look[Y].From; X < Look[Y].To; ++X) {
      int I = Y * ScreenCols + X;
      if (LookAlike(S, Back, I)) continue;
      std::uint8_t Ch = CharOf(Back, I);
      if (IsBlank(Ch)) {
        SetPen(S, PenFor(S.PenAttr, Ch, AttrOf(Back, I)), O, Out);
        int Last = TryErase(S, Back, Look, O, I, Out);
        if (Last >= 0) {
          X = Last - Y * ScreenCols;
          continue;
        }
      }
      DrawCell(S, Back, O, I, Out);
    }
  }
}

// From the top left corner, erasing below does the same in fewer bytes.
// Whether an erase ends a pending wrap differs between terminals.
void AppendClear(RenderState& S, std::string& Out) {
  Out += S.TermX == 0 && S.TermY == 0 ? ClearBelow : ClearAll;
  if (S.TermX == PendingWrap) S.TermX = S.TermY = -1;
}

// The background most blanks among cells [From, To) of Back have.
int CommonBackground(const ScreenImage& Back, int From, int To) {
  int Count[8] = {};
  for (int I = From; I < To; ++I) {
    if (IsBlank(CharOf(Back, I))) ++Count[Background(AttrOf(Back, I))];
  }
  int Bg = 0;
  for (int B = 1; B < 8; ++B) {
    if (Count[B] > Count[Bg]) Bg = B;
  }
  return Bg;
}

// The pen for an erase in background Bg: the pen's foreground kept, or,
// where the pen is unknown, the colour of the first text on that background,
// which saves a change.
void SetErasePen(RenderState& S, const ScreenImage& Back, const RenderOptions& O, int Bg,
                 std::string& Out) {
  int Pen;
  if (S.PenAttr >= 0) {
    Pen = (S.PenAttr & 0x8F) | (Bg << 4);
  } else {
    Pen = (Bg << 4) | ClearForeground;
    for (int I = 0; I < ShownCells(O); ++I) {
      if (!IsBlank(CharOf(Back, I)) && Background(AttrOf(Back, I)) == Bg) {
        Pen = AttrOf(Back, I);
        break;
      }
    }
  }
  SetPen(S, Pen, O, Out);
}

// Erases the cells [From, To) of the terminal, which reach to its first
// cell or its last: all of them, those from a cell on, or those up to one.
// With bce they take the pen's background, made the one most of their
// blanks want; else the terminal's own, and each is drawn afterwards, blanks
// included.
void ClearTerminal(RenderState& S, const ScreenImage& Back, const RenderOptions& O, int From,
                   int To, std::string& Out) {
  const bool Paints = ErasePaints(O) && !ClearsInDefault(O);
  if (ClearsInDefault(O)) {
    Out += PenDefault;
    S.PenAttr = -1;
  } else if (Paints) {
    SetErasePen(S, Back, O, CommonBackground(Back, From, To), Out);
  }
  if (From > 0) {
    MoveTo(S, Back, O, From % ScreenCols, From / ScreenCols, false, Out);
    Out += ClearBelow;
  } else if (To < ShownCells(O)) {
    MoveTo(S, Back, O, (To - 1) % ScreenCols, (To - 1) / ScreenCols, false, Out);
    Out += ClearAbove;
  } else {
    AppendClear(S, Out);
  }
  for (int I = From; I < To; ++I) {
    S.Front.Cells[2 * I] = ' ';
    S.Front.Cells[2 * I + 1] = Paints ? static_cast<std::uint8_t>(S.PenAttr) : 0;
    S.Unpainted[I] = !Paints;
  }
  S.FrontValid = true;
}

void AppendShapeOn(std::string& Out, const ShapeSequence& Seq, const RenderOptions& O) {
  Out += O.LinuxConsole ? Seq.Linux : Seq.Xterm;
}

void PlaceCursor(RenderState& S, const ScreenImage& Back, const RenderOptions& O,
                 std::string& Out) {
  CursorShape Want = ShapeOf(Back.CursorStartLine, Back.CursorEndLine);
  // A hidden cursor may stand anywhere.
  if (Want != CursorShape::Hidden) {
    MoveTo(S, Back, O, Clamp(Back.CursorX, 0, ScreenCols - 1), Clamp(Back.CursorY, 0, O.Rows - 1),
           false, Out);
  }
  if (Want != S.Shape) {
    if (Want == CursorShape::Hidden) {
      Out += CursorHide;
    } else {
      if (S.Shape == CursorShape::Hidden || S.Shape == CursorShape::Unknown) Out += CursorShow;
      AppendShapeOn(Out, Want == CursorShape::Block ? BlockOn : UnderlineOn, O);
    }
    S.Shape = Want;
  }
  S.Front.CursorX = Back.CursorX;
  S.Front.CursorY = Back.CursorY;
  S.Front.CursorStartLine = Back.CursorStartLine;
  S.Front.CursorEndLine = Back.CursorEndLine;
}

// Every cell with its full colour, each row placed on its own: the cost of
// not keeping a front image.
void DrawNaive(RenderState& S, const ScreenImage& Back, const RenderOptions& O, std::string& Out) {
  S.PenAttr = -1;
  if (ClearsInDefault(O)) {
    Out += PenDefault;
  } else {
    SetPen(S, AttrOf(Back, 0), O, Out);
  }
  Out += ClearAll;
  for (int Y = 0; Y < O.Rows; ++Y) {
    AppendCup(Out, 0, Y);
    for (int X = 0; X < ScreenCols; ++X) {
      int I = Y * ScreenCols + X;
      SetPen(S, AttrOf(Back, I), O, Out);
      AppendCellGlyph(Out, CharOf(Back, I), O);
      CopyCell(S, Back, I);
    }
  }
  S.FrontValid = true;
  S.TermX = -1;
  S.TermY = -1;
  S.Shape = CursorShape::Unknown;
}

// How many cells of Look need drawing, the first and the last of them.
int CountChanges(const RenderState& S, const ScreenImage& Back, const RowSpan* Look,
                 const RenderOptions& O, int& First, int& Last) {
  int N = 0;
  First = Last = -1;
  for (int Y = 0; Y < O.Rows; ++Y) {
    for (int X = Look[Y].From; X < Look[Y].To; ++X) {
      const int I = Y * ScreenCols + X;
      if (LookAlike(S, Back, I)) continue;
      if (N++ == 0) First = I;
      Last = I;
    }
  }
  return N;
}

// The terminal's own scroll by Rows rows: line feeds on its bottom row. The
// rows it brings in are blank in the pen's background, which is made the one
// most of their blanks want (bce), or else in the terminal's own, each to be
// drawn over.
void ScrollTerminal(RenderState& S, const ScreenImage& Back, int Rows, const RenderOptions& O,
                    std::string& Out) {
  const int Kept = ShownCells(O) - Rows * ScreenCols;
  const bool Paints = ErasePaints(O);
  if (Paints) SetErasePen(S, Back, O, CommonBackground(Back, Kept, ShownCells(O)), Out);
  // Any column of the bottom row will do: the cursor's own if it is on one.
  MoveTo(S, Back, O, S.TermX >= 0 && S.TermX < ScreenCols ? S.TermX : 0, O.Rows - 1, false, Out);
  Out.append(static_cast<std::size_t>(Rows), '\n');
  std::memmove(S.Front.Cells, S.Front.Cells + 2 * (ShownCells(O) - Kept), 2 * Kept);
  std::memmove(S.Unpainted, S.Unpainted + ShownCells(O) - Kept, Kept * sizeof S.Unpainted[0]);
  for (int I = Kept; I < ShownCells(O); ++I) {
    S.Front.Cells[2 * I] = ' ';
    S.Front.Cells[2 * I + 1] = Paints ? static_cast<std::uint8_t>(S.PenAttr) : 0;
    S.Unpainted[I] = !Paints;
  }
}

// A frame of Back on a terminal that shows the last one: only the cells of
// Look may differ from it.
void RenderChanges(RenderState& S, const ScreenImage& Back, const RowSpan* Look,
                   const RenderOptions& O, std::string& Out) {
  int First, Last;
  if (CountChanges(S, Back, Look, O, First, Last) < ClearTrialCells) {
    DrawChanges(S, Back, Look, O, Out);
    PlaceCursor(S, Back, O, Out);
    return;
  }
  // Much has changed (a cleared screen, a new page): draw it after a clear
  // and without, and send the shortest. The clear may keep what stands
  // before the first change or after the last.
  const int Cells = ShownCells(O);
  const int Parts[][2] = {{0, Cells}, {First, Cells}, {0, Last + 1}};
  RenderState Cleared;
  std::string ViaClear;
  for (const auto& Part : Parts) {
    if (&Part != Parts && (Part[0] == 0 && Part[1] == Cells)) continue;
    RenderState Trial = S;
    std::string Bytes;
    ClearTerminal(Trial, Back, O, Part[0], Part[1], Bytes);
    DrawChanges(Trial, Back, Everything.Row, O, Bytes);
    PlaceCursor(Trial, Back, O, Bytes);
    if (&Part == Parts || Bytes.size() < ViaClear.size()) {
      Cleared = Trial;
      ViaClear.swap(Bytes);
    }
  }
  std::string Direct;
  DrawChanges(S, Back, Look, O, Direct);
  PlaceCursor(S, Back, O, Direct);
  if (ViaClear.size() < Direct.size()) {
    S = Cleared;
    Out += ViaClear;
  } else {
    Out += Direct;
  }
}

// A frame of Back, whose attributes are all ones the terminal can show; only
// the cells of Look may differ from the last frame, and the image moved up
// Scrolled rows since.
void RenderShown(RenderState& S, const ScreenImage& Back, const RowSpan* Look, int Scrolled,
                 const RenderOptions& O, std::string& Out) {
  if (O.Naive) {
    DrawNaive(S, Back, O, Out);
    PlaceCursor(S, Back, O, Out);
    return;
  }
  if (!S.FrontValid) {
    ClearTerminal(S, Back, O, 0, ShownCells(O), Out);
    DrawChanges(S, Back, Everything.Row, O, Out);
    PlaceCursor(S, Back, O, Out);
    return;
  }
  // Scrolled with the image, the terminal then needs only what still
  // differs, everywhere; or else the frame as without a scroll, if shorter.
  if (O.LineFeedScrolls && Scrolled > 0 && Scrolled < O.Rows) {
    RenderState Moved = S;
    std::string ViaScroll;
    ScrollTerminal(Moved, Back, Scrolled, O, ViaScroll);
    DrawChanges(Moved, Back, Everything.Row, O, ViaScroll);
    PlaceCursor(Moved, Back, O, ViaScroll);
    std::string Other;
    RenderChanges(S, Back, Look, O, Other);
    if (ViaScroll.size() < Other.size()) {
      S = Moved;
      Out += ViaScroll;
    } else {
      Out += Other;
    }
    return;
  }
  RenderChanges(S, Back, Look, O, Out);
}

}  // namespace

void ResetRender(RenderState& S) {
  // Shown needs no clearing: the frame after a reset writes all of it first.
  S.Front = ScreenImage{};
  for (bool& U : S.Unpainted) U = false;
  S.FrontValid = false;
  S.PenAttr = -1;
  S.TermX = -1;
  S.TermY = -1;
  S.Shape = CursorShape::Unknown;
}

CursorShape ShapeOf(std::uint8_t StartLine, std::uint8_t EndLine) {
  if ((StartLine & 0x20) != 0 || StartLine > EndLine) return CursorShape::Hidden;
  // A thin span at the bottom of the cell reads as an underline.
  if (EndLine - StartLine < 4) return CursorShape::Underline;
  return CursorShape::Block;
}

void RenderFrame(RenderState& S, const ScreenImage& Back, const RenderOptions& O,
                 std::string& Out) {
  RenderFrame(S, Back, Everything.Row, 0, O, Out);
}

void RenderFrame(RenderState& S, const ScreenImage& Back, const RowSpan* Changed, int Scrolled,
                 const RenderOptions& O, std::string& Out) {
  // After a reset nothing is known of the terminal: every cell is looked at.
  const RowSpan* Look = S.FrontValid ? Changed : Everything.Row;
  if (O.Colours > 0) {
    RenderShown(S, Back, Look, Scrolled, O, Out);
    return;
  }
  // Without colour, cells that differ in colour alone look alike.
  for (int Y = 0; Y < O.Rows; ++Y) {
    for (int X = Look[Y].From; X < Look[Y].To; ++X) {
      int I = Y * ScreenCols + X;
      S.Shown.Cells[2 * I] = CharOf(Back, I);
      S.Shown.Cells[2 * I + 1] = static_cast<std::uint8_t>(Shown(AttrOf(Back, I), O));
    }
  }
  S.Shown.CursorX = Back.CursorX;
  S.Shown.CursorY = Back.CursorY;
  S.Shown.CursorStartLine = Back.CursorStartLine;
  S.Shown.CursorEndLine = Back.CursorEndLine;
  RenderShown(S, S.Shown, Look, Scrolled, O, Out);
}

void RenderRestore(const RenderState& S, const RenderOptions& O, std::string& Out) {
  Out += O.Set->AlternateOff;
  Out += PenDefault;
  if (S.Shape != CursorShape::Underline && S.Shape != CursorShape::Block) Out += CursorShow;
  AppendShapeOn(Out, DefaultShape, O);
}

void AppendCursorBack(const RenderOptions& O, std::string& Out) {
  Out += CursorShow;
  AppendShapeOn(Out, DefaultShape, O);
}

}  // namespace platform
