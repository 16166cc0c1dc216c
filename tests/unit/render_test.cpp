// The frame renderer, checked against libvterm fed the sequences it sends,
// and on the bytes it spends.
#include "platform/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/shownrows.h"
#include "tests/support/charsets.h"
#include "tests/support/video_image.h"
#include "tests/support/vterm_screen.h"

namespace {

using platform::CursorShape;
using platform::RenderOptions;
using platform::RenderState;
using platform::ScreenCols;
using platform::ScreenImage;
using platform::ScreenRows;
using platform::testsets::Ascii;
using platform::testsets::Utf8;
using termmodel::TermModel;

// ---- Terminals that follow the renderer's output ----------------------------

// Where a character lands after the last column differs between terminals,
// so the renderer must never print or move relatively while a wrap is
// pending: one terminal wraps there, the other does not, and both must show
// the image. Only where the entry promises the late wrap of xterm and
// libvterm (Wraps) may it rely on it, and only that terminal counts. Without
// bce both erase to their own background (GNU screen).
struct Terms {
  TermModel Wrap{};
  TermModel NoWrap{};
  bool Wraps = false;  // the renderer relies on the wrap: NoWrap is not looked at
  int LinuxStyle = 0;  // last ESC [ ? N c, the Linux console's cursor (unknown to libvterm)
  std::string Fault;   // a sequence libvterm does not know
  explicit Terms(bool Bce = true, int Rows = ScreenRows, bool Wraps = false, int Cols = ScreenCols)
      : Wraps(Wraps) {
    termmodel::OpenModel(Wrap, Cols, Rows, Bce);
    termmodel::OpenModel(NoWrap, Cols, Rows, Bce);
    termmodel::FeedModel(NoWrap, "\x1b[?7l");
  }
  ~Terms() {
    termmodel::CloseModel(Wrap);
    termmodel::CloseModel(NoWrap);
  }
  Terms(const Terms&) = delete;
  Terms& operator=(const Terms&) = delete;
};

// Sends the same bytes to both models, then sorts the sequences libvterm did not know. A Linux
// cursor style is expected and remembered, the last one winning. Of the others the first is kept
// in Fault, which stays set and fails each later Shows. As both models saw the same bytes, reading
// the list of Wrap is enough.
void Feed(Terms& T, std::string_view Bytes) {
  termmodel::FeedModel(T.Wrap, Bytes);
  termmodel::FeedModel(T.NoWrap, Bytes);
  for (const std::string& Seq : T.Wrap.Unrecognised) {
    int Style;
    if (termmodel::IsLinuxCursorShape(Seq, Style)) {
      T.LinuxStyle = Style;
    } else if (T.Fault.empty()) {
      T.Fault = "unknown sequence " + Seq;
    }
  }
  // Both lists are emptied so that the next Feed judges its own bytes alone.
  T.Wrap.Unrecognised.clear();
  T.NoWrap.Unrecognised.clear();
}

// What ran before left its text on the terminal, in odd colours.
void Leftovers(Terms& T) {
  std::string Out = "\x1b[33;45;5m";
  for (int Row = 1; Row <= T.Wrap.Rows; ++Row) {
    Out += "\x1b[" + std::to_string(Row) + "H" + std::string(T.Wrap.Cols, '?');
  }
  Out += "\x1b[32;46;25m\x1b[10;8H\x1b[?25h\x1b[0 q";
  Feed(T, Out);
  T.LinuxStyle = 0;
}

// ---- What the terminal should show ------------------------------------------

// The colour the renderer must send for a PC colour: its ANSI number, or its
// VGA value as 24-bit colour; none without colour.
int TermColour(int Pc, const RenderOptions& O) {
  // Comes first because a terminal without colour gets none even when 24-bit colour is asked for.
  // In the palette case below, PC yellow 14 becomes AnsiOfPc[6] + 8 = 3 + 8 = 11. RgbTag keeps a
  // 24-bit value from being taken for such a number.
  if (O.Colours == 0) return termmodel::DefaultColour;
  if (O.TrueColor) return termmodel::RgbTag | static_cast<int>(platform::VgaRgb[Pc]);
  return platform::AnsiOfPc[Pc & 7] + (Pc & 8);
}

// With eight colours a bright foreground is bold plus its base colour.
bool BoldForBright(const RenderOptions& O) {
  // 24-bit colour carries the bright shade itself and needs no bold. With Colours 0 this is false
  // too, so bold is then expected nowhere.
  return O.Colours == 8 && !O.TrueColor;
}

// Code page 437 has its no-break space at 255. Blanks matter to the checks because their
// foreground and blink cannot be seen; just the background counts.
bool IsBlank(std::uint8_t Ch) {
  return Ch == 0 || Ch == ' ' || Ch == 255;
}

// What a terminal shows for a character of its DEC special graphics set (as
// libvterm draws them; it has no glyph for '0', the block, and shows the 0).
char32_t DecGraphicShown(std::uint8_t Dec) {
  static constexpr struct {
    char Dec;
    char32_t Shown;
  } Shapes[] = {{'q', 0x2500}, {'x', 0x2502}, {'l', 0x250C}, {'k', 0x2510}, {'m', 0x2514},
                {'j', 0x2518}, {'t', 0x251C}, {'u', 0x2524}, {'v', 0x2534}, {'w', 0x252C},
                {'n', 0x253C}, {'a', 0x2592}, {'o', 0x23BA}, {'s', 0x23BD}, {'~', 0x00B7}};
  // A byte not in the table is returned as it is, so '0' is expected as U+0030. A graphic that the
  // character sets start to use and libvterm draws needs its row here, or the check will expect
  // the plain letter.
  for (const auto& S : Shapes) {
    if (S.Dec == static_cast<char>(Dec)) return S.Shown;
  }
  return Dec;
}

::testing::AssertionResult ShowsOn(const TermModel& T, const ScreenImage& Img,
                                   const RenderOptions& O) {
  for (int Y = 0; Y < O.Rows; ++Y) {
    for (int X = 0; X < ScreenCols; ++X) {
      std::uint8_t Ch = Img.Cells[2 * (Y * ScreenCols + X)];
      std::uint8_t At = Img.Cells[2 * (Y * ScreenCols + X) + 1];
      termmodel::ModelCell C = termmodel::CellAt(T, X, Y);
      bool Right = C.TermBg == TermColour(At >> 4 & 7, O) && !C.Reverse;
      if (IsBlank(Ch)) {
        // A bold blank looks like any other.
        Right = Right && C.Ch == U' ' && (BoldForBright(O) || !C.Bold);
      } else {
        char32_t Want = O.Set->Utf8 ? platform::Cp437ToUnicode(Ch)
                        : O.Set->Alternate[Ch] != 0
                            ? DecGraphicShown(O.Set->Alternate[Ch])
                            : static_cast<unsigned char>(platform::Cp437ToAscii(Ch));
        int Fg = BoldForBright(O) ? At & 7 : At & 15;
        bool Bold = BoldForBright(O) && (At & 8) != 0;
        Right = Right && C.Ch == Want && C.TermFg == TermColour(Fg, O) && C.Bold == Bold &&
                C.Blink == ((At & 0x80) != 0);
      }
      if (!Right) {
        return ::testing::AssertionFailure()
               << "cell " << X << "," << Y << " byte " << int(Ch) << " attr " << int(At)
               << " shows U+" << std::hex << unsigned(C.Ch) << " fg " << C.TermFg << " bg "
               << C.TermBg;
      }
    }
  }
  // A window larger than what is drawn: every other cell blank in the
  // terminal's own colours.
  for (int Y = 0; Y < T.Rows; ++Y) {
    for (int X = Y < O.Rows ? ScreenCols : 0; X < T.Cols; ++X) {
      termmodel::ModelCell C = termmodel::CellAt(T, X, Y);
      if (C.Ch != U' ' || C.TermBg != termmodel::DefaultColour) {
        return ::testing::AssertionFailure()
               << "cell " << X << "," << Y << " outside the screen shows U+" << std::hex
               << unsigned(C.Ch) << " bg " << C.TermBg;
      }
    }
  }
  CursorShape Shape = platform::ShapeOf(Img.CursorStartLine, Img.CursorEndLine);
  if (Shape == CursorShape::Hidden) {
    if (T.CursorVisible) return ::testing::AssertionFailure() << "cursor shows";
    return ::testing::AssertionSuccess();
  }
  if (!T.CursorVisible) return ::testing::AssertionFailure() << "cursor hidden";
  int X, Y;
  termmodel::CursorAt(T, X, Y);
  if (X != Img.CursorX || Y != Img.CursorY) {
    return ::testing::AssertionFailure() << "cursor at " << X << "," << Y;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Shows(const Terms& T, const ScreenImage& Img, const RenderOptions& O) {
  if (!T.Fault.empty()) return ::testing::AssertionFailure() << T.Fault;
  if (auto R = ShowsOn(T.Wrap, Img, O); !R) return R;
  if (auto R = ShowsOn(T.NoWrap, Img, O); !T.Wraps && !R) return R << " (no auto-wrap)";
  CursorShape Shape = platform::ShapeOf(Img.CursorStartLine, Img.CursorEndLine);
  if (Shape == CursorShape::Hidden) return ::testing::AssertionSuccess();
  bool Block = Shape == CursorShape::Block;
  if (O.LinuxConsole) {
    if (T.LinuxStyle != (Block ? 8 : 2)) {
      return ::testing::AssertionFailure() << "cursor style " << T.LinuxStyle;
    }
  } else if (T.Wrap.Shape !=
                 (Block ? termmodel::ModelShape::Block : termmodel::ModelShape::Underline) ||
             !T.Wrap.CursorBlink) {
    return ::testing::AssertionFailure() << "cursor shape " << int(T.Wrap.Shape);
  }
  return ::testing::AssertionSuccess();
}

// ---- Images ------------------------------------------------------------------

constexpr std::uint8_t Underline[2] = {13, 14};
// These pairs are the first and last scan line of the cursor, in the order SetCursor reads them.
constexpr std::uint8_t Block[2] = {0, 14};
constexpr std::uint8_t Hidden[2] = {0x20, 0x20};

// The image starts zeroed, so the cursor is at 0,0 with the underline shape until a test moves it.
ScreenImage Filled(std::uint8_t Attr) {
  ScreenImage Img{};
  for (int I = 0; I < ScreenCols * ScreenRows; ++I) {
    Img.Cells[2 * I] = ' ';
    Img.Cells[2 * I + 1] = Attr;
  }
  Img.CursorStartLine = Underline[0];
  Img.CursorEndLine = Underline[1];
  return Img;
}

// Writes like the toolkit does: on past column 80 into the next row, dropped
// past the last cell.
void Put(ScreenImage& Img, int X, int Y, std::string_view Text, std::uint8_t Attr) {
  // The cell index runs on across rows. From column 78 of row 2, "abc" goes to cells 238, 239 and
  // 240, the last being column 0 of row 3.
  for (int I = Y * ScreenCols + X; char C : Text) {
    if (I >= ScreenCols * ScreenRows) break;
    Img.Cells[2 * I] = static_cast<std::uint8_t>(C);
    Img.Cells[2 * I + 1] = Attr;
    ++I;
  }
}

void SetCursor(ScreenImage& Img, int X, int Y, const std::uint8_t* Lines) {
  Img.CursorX = X;
  Img.CursorY = Y;
  Img.CursorStartLine = Lines[0];
  Img.CursorEndLine = Lines[1];
}

const RenderOptions Utf8Ansi = {&Utf8(), false, false, false};

// The C locale's set with the alternate set of xterm's entry (switched by
// SCS) and of screen's (SO and SI, after its enacs).
constexpr char XtermAcsc[] = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// In an acsc string each pair is a VT100 graphic's name and the byte that draws it; here the two
// are equal. This one has a 00 pair, the block, which xterm's lacks.
constexpr char ScreenAcsc[] = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// Puts ASCII in G0 and the DEC graphics in G1. Until that is done SO switches to a G1 without the
// graphics, so the test feeds this before the first frame.
constexpr char ScreenEnacs[] = "\x1b(B\x1b)0";
// The sets are function statics: they are built on the first call and live to the end of the
// program, so the options can keep a pointer to them.
const platform::Charset& AsciiWithAcs(bool ShiftOut) {
  static const platform::Charset Sets[2] = {
      [] {
        platform::Charset S = platform::testsets::Built("ANSI_X3.4-1968");
        platform::UseAlternateSet(S, XtermAcsc, "\x1b(0", "\x1b(B");
        return S;
      }(),
      [] {
        platform::Charset S = platform::testsets::Built("ANSI_X3.4-1968");
        platform::UseAlternateSet(S, ScreenAcsc, "\x0e", "\x0f");
        return S;
      }()};
  return Sets[ShiftOut ? 1 : 0];
}

// The returned bytes are what takes the terminal from the state in S to Img, and S moves on with
// each call. Tests that ignore the result use the call to bring S to a known picture.
std::string Frame(RenderState& S, const ScreenImage& Img, const RenderOptions& O = Utf8Ansi) {
  std::string Out;
  platform::RenderFrame(S, Img, O, Out);
  return Out;
}

// Uses the renderer's own glyph encoding, so a comparison with it proves that nothing else was
// sent. That the glyph is the right one is for Shows to tell.
std::string Glyph(std::uint8_t Ch, const platform::Charset& Set) {
  std::string Out;
  platform::AppendGlyph(Out, Ch, Set);
  return Out;
}

std::vector<std::string> SgrsIn(const std::string& Out) {
  std::vector<std::string> Found;
  // Skips the digits and semicolons after ESC [ and keeps the sequence if an 'm' ends them. Of
  // "\x1b[5;3H\x1b[93m" the first ends in 'H' and is passed over, and the result is "\x1b[93m". A
  // '?' stops the scan too, so private modes are left out.
  for (std::size_t I = Out.find("\x1b["); I != std::string::npos; I = Out.find("\x1b[", I + 1)) {
    std::size_t End = Out.find_first_not_of("0123456789;", I + 2);
    if (End != std::string::npos && Out[End] == 'm') Found.push_back(Out.substr(I, End - I + 1));
  }
  return Found;
}

// ---- The terminal always ends up showing the image -----------------------------

void RandomEdit(ScreenImage& Img, std::mt19937& Rng) {
  static constexpr std::uint8_t Attrs[] = {0x1F, 0x1E, 0x1B, 0x1C, 0x19, 0x07, 0x4F, 0x9E, 0x70};
  static constexpr const std::uint8_t* Shapes[] = {Underline, Block, Hidden};
  // Gives 0 to N - 1 from one draw; N must be above zero.
  auto Pick = [&](int N) { return static_cast<int>(Rng() % static_cast<unsigned>(N)); };
  // One time in four the attribute is any byte at all, otherwise one of the nine above.
  std::uint8_t Attr = Pick(4) == 0 ? static_cast<std::uint8_t>(Pick(256)) : Attrs[Pick(9)];
  int Cell = Pick(ScreenCols * ScreenRows);
  switch (Pick(8)) {
    case 0:
    case 1:
    case 2: {  // text, often reaching the last column or the last cell
      // One text in three starts near an edge: in columns 77 to 79 of some row, or in the last
      // four cells of the screen. Those are the places where a pending wrap or a scroll would
      // spoil the picture.
      if (Pick(3) == 0)
        Cell = Pick(2) ? (Pick(ScreenRows) + 1) * ScreenCols - 1 - Pick(3)
                       : ScreenCols * ScreenRows - 1 - Pick(4);
      std::string Text;
      for (int N = 1 + Pick(90); N > 0; --N) {
        // Half of the characters are letters, a sixth spaces, a sixth full blocks and a sixth any
        // byte, so blanks and non-ASCII glyphs fall in the middle of runs.
        int Kind = Pick(6);
        Text += static_cast<char>(Kind == 0   ? Pick(256)
                                  : Kind == 1 ? ' '
                                  : Kind == 2 ? 0xDB
                                              : 'a' + Pick(26));
      }
      Put(Img, Cell % ScreenCols, Cell / ScreenCols, Text, Attr);
      break;
    }
    case 3: {  // a cleared screen
      ScreenImage Cleared = Filled(Attr);
      // Clearing keeps the cursor where it was, with its shape, so this edit changes cells alone.
      SetCursor(Cleared, Img.CursorX, Img.CursorY, &Img.CursorStartLine);
      Cleared.CursorEndLine = Img.CursorEndLine;
      Img = Cleared;
      break;
    }
    case 4:  // a run of blanks, in any of the three blank codes
      // The index picks one character of the three-character literal: 0, space or 255.
      Put(Img, Cell % ScreenCols, Cell / ScreenCols, std::string(1 + Pick(70), "\0 \xff"[Pick(3)]),
          Attr);
      break;
    case 5:  // new colours over a stretch, blanks included
      for (int I = Cell, N = Pick(120); N > 0 && I < ScreenCols * ScreenRows; --N, ++I) {
        // 0x8F flips blink and foreground, which cannot be seen on a blank; 0x30 flips two
        // background bits, which can. So 0x1F becomes 0x90 or 0x2F.
        Img.Cells[2 * I + 1] =
            static_cast<std::uint8_t>(Img.Cells[2 * I + 1] ^ (Pick(2) ? 0x8F : 0x30));
      }
      break;
    case 6:
      // One time in three the column is the last one, and separately the row is the last one, to
      // test the cursor at the edges.
      SetCursor(Img, Pick(3) ? Cell % ScreenCols : ScreenCols - 1,
                Pick(3) ? Cell / ScreenCols : ScreenRows - 1, Shapes[Pick(3)]);
      break;
    case 7: {  // a key typed at the cursor
      int At = Img.CursorY * ScreenCols + Img.CursorX;
      Img.Cells[2 * At] = static_cast<std::uint8_t>('A' + Pick(26));
      Img.Cells[2 * At + 1] = Attrs[0];
      // After column 79 the cursor goes to column 0 of the next row. At the very last cell it
      // stays, as there is no cell after it.
      if (At + 1 < ScreenCols * ScreenRows) {
        Img.CursorX = (At + 1) % ScreenCols;
        Img.CursorY = (At + 1) / ScreenCols;
      }
      break;
    }
  }
}

// The image moves up Rows rows, as the console's line end on the last row
// moves the video memory: the new rows blank in Attr.
void ScrollImage(ScreenImage& Img, int Rows, std::uint8_t Attr) {
  const int Kept = ScreenCols * (ScreenRows - Rows);
  std::memmove(Img.Cells, Img.Cells + 2 * ScreenCols * Rows, 2 * Kept);
  for (int I = Kept; I < ScreenCols * ScreenRows; ++I) {
    Img.Cells[2 * I] = ' ';
    Img.Cells[2 * I + 1] = Attr;
  }
}

// One row mostly, now and then several.
int RandomScrollRows(std::mt19937& Rng) {
  return Rng() % 4 != 0 ? 1 : 2 + static_cast<int>(Rng() % 4);
}

// Every cell of every row.
struct AllRows {
  platform::RowSpan Row[ScreenRows];
  AllRows() {
    for (platform::RowSpan& R : Row) R = {0, ScreenCols};
  }
};

struct OptionCase {
  const char* Name;
  RenderOptions O;
};

// Set, TrueColor, LinuxConsole, Naive, Colours, Bce.
const OptionCase TerminalKinds[] = {
    {"utf8", {&Utf8(), false, false, false}},
    {"ascii", {&Ascii(), false, false, false}},
    {"truecolor", {&Utf8(), true, false, false}},
    {"linux", {&Utf8(), false, true, false, 8, true}},
    {"naive", {&Utf8(), false, false, true}},
    {"naive ascii truecolor linux", {&Ascii(), true, true, true}},
    {"no bce", {&Utf8(), false, false, false, 16, false}},
    {"no bce, 8 colours", {&Utf8(), false, false, false, 8, false}},
    {"no bce, truecolor", {&Utf8(), true, false, false, 8, false}},
    {"no bce, naive", {&Utf8(), false, false, true, 16, false}},
    {"8 colours", {&Ascii(), false, false, false, 8, true}},
    {"no colour", {&Utf8(), false, false, false, 0, true}},
    {"no colour, no bce, truecolor asked", {&Utf8(), true, false, false, 0, false}},
    {"no colour, naive", {&Utf8(), false, false, true, 0, false}},
    {"ascii, 8 colours, no bce", {&Ascii(), false, false, false, 8, false}},
    {"alternate set", {&AsciiWithAcs(false), false, false, false}},
    {"alternate set by SO and SI, no bce", {&AsciiWithAcs(true), false, false, false, 8, false}},
    {"alternate set, naive", {&AsciiWithAcs(false), false, false, true, 16, true}},
};

// Each kind of terminal as the table has it, and again where its entry
// promises the late wrap and the line feed that scrolls (am, xenl, ind).
std::vector<OptionCase> EveryKind() {
  std::vector<OptionCase> All;
  for (const OptionCase& C : TerminalKinds) {
    All.push_back(C);
    OptionCase W = C;
    W.O.Wraps = true;
    W.O.LineFeedScrolls = true;
    All.push_back(W);
  }
  return All;
}

// Windows each kind is drawn in: the screen's size, shorter ones, which
// show a choice of its rows, and larger ones, whose other cells stay the
// terminal's.
struct WindowSize {
  int Cols, Rows;
};
constexpr WindowSize Windows[] = {{80, 25}, {80, 24}, {80, 23},  {80, 18},
                                  {80, 12}, {80, 10}, {110, 28}, {100, 20}};

// The options for a window of that size, as the terminal host sets them: a
// wider window does not wrap after the screen's last column.
RenderOptions InWindow(RenderOptions O, const WindowSize& W) {
  O.Rows = W.Rows < ScreenRows ? W.Rows : ScreenRows;
  O.Outside = W.Cols > ScreenCols || W.Rows > ScreenRows;
  O.Wraps = O.Wraps && W.Cols == ScreenCols;
  return O;
}

// Every terminal kind in a window of W, one test a window.
struct KindInWindow {
  std::string Name;
  RenderOptions O;
  WindowSize W;
};
std::vector<KindInWindow> KindsIn(const WindowSize& W) {
  std::vector<KindInWindow> All;
  for (const OptionCase& Kind : EveryKind()) {
    All.push_back({std::string(Kind.Name) + (Kind.O.Wraps ? ", wraps and scrolls" : ""),
                   InWindow(Kind.O, W), W});
  }
  return All;
}

class InEveryWindow : public ::testing::TestWithParam<WindowSize> {};

std::string WindowName(const ::testing::TestParamInfo<WindowSize>& I) {
  return std::to_string(I.param.Cols) + "x" + std::to_string(I.param.Rows);
}

INSTANTIATE_TEST_SUITE_P(RenderFrame, InEveryWindow, ::testing::ValuesIn(Windows), WindowName);

// The rows the window shows of Img, as the terminal host picks them; when
// they change, the next frame starts afresh.
void ShowIn(const WindowSize& W, const ScreenImage& Img, platform::ShownRows& Rows,
            RenderState& S) {
  platform::ShownRows Now;
  platform::ChooseShownRows(W.Rows, Img, Rows, Now);
  if (!platform::SameRows(Now, Rows)) platform::ResetRender(S);
  Rows = Now;
}

// The rows the image moved up, as the terminal host passes them on: only
// where the window is the screen, whose rows its own scroll moves alike.
int ScrollPassedOn(int Scrolled, const WindowSize& W) {
  return W.Cols == ScreenCols && W.Rows == ScreenRows ? Scrolled : 0;
}

TEST_P(InEveryWindow, TerminalFollowsRandomEdits) {
  const AllRows Everything;
  for (const KindInWindow& C : KindsIn(GetParam())) {
    SCOPED_TRACE(C.Name);
    const WindowSize& W = C.W;
    std::mt19937 Rng(20240611);
    Terms T(C.O.Bce, W.Rows, C.O.Wraps, W.Cols);
    if (C.O.Set->AlternateOn[0] == '\x0e') Feed(T, ScreenEnacs);
    Leftovers(T);
    RenderState S;
    platform::ResetRender(S);
    ScreenImage Img = Filled(0x07);
    platform::ShownRows Rows{};
    for (int F = 0; F < 400; ++F) {
      if (F % 97 == 96) {  // resumed after something else drew on the terminal
        Leftovers(T);
        platform::ResetRender(S);
      }
      // Now and then a scroll, alone or with other changes before or after it.
      const bool Scrolls = Rng() % 6 == 0;
      int Scrolled = 0;
      const int Edits = static_cast<int>(Rng() % 3) + (Scrolls ? 0 : 1);
      for (int N = 0; N < Edits + (Scrolls ? 1 : 0); ++N) {
        if (Scrolls && N == Edits / 2) {
          const int By = RandomScrollRows(Rng);
          ScrollImage(Img, By, static_cast<std::uint8_t>(Rng()));
          Scrolled += By;
        } else {
          RandomEdit(Img, Rng);
        }
      }
      ShowIn(W, Img, Rows, S);
      ScreenImage View;
      platform::GatherImage(Img, Rows, View);
      std::string Out;
      platform::RenderFrame(S, View, Everything.Row, ScrollPassedOn(Scrolled, W), C.O, Out);
      Feed(T, Out);
      ASSERT_TRUE(Shows(T, View, C.O)) << "frame " << F;
      if (!C.O.Set->Utf8) {
        for (char B : Out) {
          ASSERT_LT(static_cast<unsigned char>(B), 0x80) << "frame " << F;
        }
      }
      if (C.O.Colours == 0) {
        ASSERT_FALSE(termmodel::SetsColour(Out)) << "frame " << F;
      }
      // No frame leaves the terminal in its alternate set.
      if (const std::string On = C.O.Set->AlternateOn; !On.empty()) {
        const std::size_t LastOn = Out.rfind(On);
        if (LastOn != std::string::npos) {
          ASSERT_NE(Out.find(C.O.Set->AlternateOff, LastOn), std::string::npos) << "frame " << F;
        }
      }
      if (!C.O.Naive) {
        ASSERT_EQ(Frame(S, View, C.O), "") << "unchanged frame " << F;
      }
    }
  }
}

// The same edits made through the video memory's own writes, which note what
// they change; now and then a scroll, which notes every row.
void RandomVideoEdit(std::mt19937& Rng) {
  if (Rng() % 16 == 0) {
    for (int N = RandomScrollRows(Rng); N > 0; --N) {
      platform::ScrollScreenUp(static_cast<std::uint8_t>(Rng()));
    }
    return;
  }
  ScreenImage Img = testsupport::VideoImage();
  RandomEdit(Img, Rng);
  for (int I = 0; I < ScreenCols * ScreenRows; ++I) {
    platform::PutCell(I % ScreenCols, I / ScreenCols, Img.Cells[2 * I], Img.Cells[2 * I + 1]);
  }
  platform::SetCursorPosition(Img.CursorX, Img.CursorY);
  platform::SetCursorLines(Img.CursorStartLine, Img.CursorEndLine);
}

// A shorter window shows a choice of the image's rows, as the terminal host
// gathers them: the whole image after a reset, else the changed cells alone.
TEST_P(InEveryWindow, LookingOnlyAtChangedCellsSendsTheSameBytes) {
  const AllRows Everything;
  for (const KindInWindow& C : KindsIn(GetParam())) {
    SCOPED_TRACE(C.Name);
    const WindowSize& W = C.W;
    std::mt19937 Rng(20240612);
    platform::ResetVideo();
    RenderState Full, Partial;
    platform::ResetRender(Full);
    platform::ResetRender(Partial);
    ScreenImage View{};
    platform::ShownRows Rows{};
    for (int F = 0; F < 600; ++F) {
      for (int N = 1 + static_cast<int>(Rng() % 3); N > 0; --N) RandomVideoEdit(Rng);
      ScreenImage Img = testsupport::VideoImage();
      ShowIn(W, Img, Rows, Partial);
      if (F % 97 == 96 || !Partial.FrontValid) {
        platform::ResetRender(Full);
        platform::ResetRender(Partial);
      }
      ScreenImage WholeView;
      platform::GatherImage(Img, Rows, WholeView);
      const int Scrolled = ScrollPassedOn(platform::ScrolledRows, W);
      std::string Want;
      platform::RenderFrame(Full, WholeView, Everything.Row, Scrolled, C.O, Want);

      platform::RowSpan ViewChanged[ScreenRows];
      if (!Partial.FrontValid) platform::GatherImage(Img, Rows, View);
      platform::GatherChanges(Img, platform::Changed, Rows, View, ViewChanged);
      std::string Got;
      platform::RenderFrame(Partial, View, ViewChanged, Scrolled, C.O, Got);
      platform::ForgetChanges();
      ASSERT_EQ(Got, Want) << "frame " << F << ", first row " << int(Rows.Row[0]);
    }
  }
}

// ---- Bytes ---------------------------------------------------------------------

TEST(RenderFrame, TypedCharacterCostsOnlyItsGlyph) {
  struct Case {
    std::uint8_t Ch;
    RenderOptions O;
  };
  const Case Cases[] = {
      {'A', {&Utf8(), false, false, false}},
      {'z', {&Ascii(), false, false, false}},
      {0x82, {&Utf8(), false, false, false}},
      {0xDB, {&Utf8(), false, false, false}},
      {0xDB, {&Ascii(), false, false, false}},
      {'A', {&Utf8(), false, false, false, 16, false}},
      {'A', {&Utf8(), false, false, false, 8, false}},
      {'A', {&Utf8(), true, false, false, 8, false}},
      {'A', {&Utf8(), false, false, false, 0, false}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message()
                 << int(C.Ch) << " colours " << C.O.Colours << " bce " << C.O.Bce);
    const RenderOptions& O = C.O;
    RenderState S;
    platform::ResetRender(S);
    // The first frame draws "Jo" last, in the colours the typed characters use, and leaves the
    // cursor at column 8, right after it. So the pen and the position are already right when
    // typing starts.
    ScreenImage Img = Filled(0x1F);
    Put(Img, 0, 4, "Name: ", 0x1E);
    Put(Img, 6, 4, "Jo", 0x1F);
    SetCursor(Img, 8, 4, Underline);
    Terms T(O.Bce);
    Leftovers(T);
    Feed(T, Frame(S, Img, O));
    for (int X = 8; X < 12; ++X) {
      Put(Img, X, 4, std::string(1, static_cast<char>(C.Ch)), 0x1F);
      Img.CursorX = X + 1;
      std::string Out = Frame(S, Img, O);
      // Printing moves the terminal's cursor to X + 1, where the image wants it, so the glyph is
      // the whole cost. In UTF-8 that is one byte for 'A', two for 0x82 and three for 0xDB.
      EXPECT_EQ(Out, Glyph(C.Ch, *O.Set));
      Feed(T, Out);
      ASSERT_TRUE(Shows(T, Img, O));
    }
  }
}

TEST(RenderFrame, SmallChangesTakeShortMoves) {
  struct Cell {
    int X, Y;
  };
  struct Case {
    const char* Name;
    int CurX, CurY;
    const std::uint8_t* Lines;
    std::vector<Cell> Changed;
    int NewCurX;
    // An upper limit, so a shorter way to the same picture still passes.
    std::size_t MaxBytes;
  };
  // In the first case "ZlZ" is 3 bytes, because printing the unchanged 'l' is cheaper than moving
  // over it. In the carriage return case CR and Z take 2 bytes and a move from column 1 back to 30
  // takes 5, as in "\x1b[29C", which makes 7.
  const Case Cases[] = {
      {"one unchanged cell rewritten", 2, 3, Underline, {{2, 3}, {4, 3}}, 5, 3},
      {"forward and back on the row", 5, 3, Underline, {{5, 3}, {40, 3}}, 5, 11},
      {"carriage return", 30, 3, Underline, {{0, 3}}, 30, 7},
      {"backspace", 6, 3, Block, {{5, 3}}, 6, 2},
      {"hidden cursor is not placed", 0, 0, Hidden, {{10, 10}}, 0, 9},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RenderState S;
    platform::ResetRender(S);
    Terms T;
    Leftovers(T);
    ScreenImage Img = Filled(0x1F);
    Put(Img, 0, 3, "Hello there, world", 0x1F);
    SetCursor(Img, C.CurX, C.CurY, C.Lines);
    Feed(T, Frame(S, Img));
    for (Cell At : C.Changed) Put(Img, At.X, At.Y, "Z", 0x1F);
    Img.CursorX = C.NewCurX;
    std::string Out = Frame(S, Img);
    EXPECT_LE(Out.size(), C.MaxBytes);
    Feed(T, Out);
    EXPECT_TRUE(Shows(T, Img, Utf8Ansi));
  }
}

TEST(RenderFrame, BlanksAreComparedByBackgroundOnly) {
  struct Case {
    std::uint8_t Ch, Attr;
    bool Sends;
  };
  // The screen is filled with 0x17, so background 1 is the one that shows. 0x1E, 0x97 and 0x9C all
  // keep it and send nothing; 0x27 and 0x47 do not. The '.' is sent though its attribute is
  // unchanged, because it is not a blank.
  const Case Cases[] = {
      {0, 0x1E, false},  {255, 0x97, false}, {' ', 0x9C, false},
      {' ', 0x27, true}, {0, 0x47, true},    {'.', 0x17, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Ch) * 256 + C.Attr);
    RenderState S;
    platform::ResetRender(S);
    ScreenImage Img = Filled(0x17);
    // With the cursor hidden and still, output can come from the cells alone, so an empty frame
    // means the cells were held equal.
    SetCursor(Img, 0, 0, Hidden);
    Frame(S, Img);
    Put(Img, 10, 10, std::string(30, static_cast<char>(C.Ch)), C.Attr);
    EXPECT_EQ(!Frame(S, Img).empty(), C.Sends);
  }
}

TEST(RenderFrame, ColourIsSentOnlyWhenItChanges) {
  enum Palette { Ansi16, Rgb, Ansi8, Rgb8, None, RgbNone };
  struct Case {
    std::uint8_t Pen, Attr;
    Palette P;
    std::vector<std::string> Sgrs;
  };
  // From 0x1F to 0x69 the foreground is PC 9, blue 4 in ANSI and bright, hence 94, and the
  // background PC 6, ANSI 3, hence 43. Both go in one sequence. With eight colours the bold is
  // already on, so 34 is enough.
  const Case Cases[] = {
      {0x1F, 0x1F, Ansi16, {}},
      {0x1F, 0x1E, Ansi16, {"\x1b[93m"}},
      {0x1F, 0x1B, Ansi16, {"\x1b[96m"}},
      {0x1F, 0x14, Ansi16, {"\x1b[31m"}},
      {0x1F, 0x16, Ansi16, {"\x1b[33m"}},
      {0x1F, 0x4F, Ansi16, {"\x1b[41m"}},
      {0x1F, 0x9F, Ansi16, {"\x1b[5m"}},
      {0x9F, 0x1F, Ansi16, {"\x1b[25m"}},
      {0x1F, 0x69, Ansi16, {"\x1b[94;43m"}},
      {0x1F, 0x1E, Rgb, {"\x1b[38;2;255;255;85m"}},
      {0x1F, 0x3C, Rgb, {"\x1b[38;2;255;85;85;48;2;0;170;170m"}},
      {0x1F, 0x1F, Rgb, {}},
      // Bright is bold: only what changes of the two is sent.
      {0x1F, 0x1E, Ansi8, {"\x1b[33m"}},
      {0x1F, 0x17, Ansi8, {"\x1b[22m"}},
      {0x17, 0x1E, Ansi8, {"\x1b[1;33m"}},
      {0x1E, 0x16, Ansi8, {"\x1b[22m"}},
      {0x1F, 0x9F, Ansi8, {"\x1b[5m"}},
      {0x1F, 0x69, Ansi8, {"\x1b[34;43m"}},
      {0x1F, 0x1E, Rgb8, {"\x1b[38;2;255;255;85m"}},
      // No colour: nothing but the blink is left to send.
      {0x1F, 0x1E, None, {}},
      {0x1F, 0x4C, None, {}},
      {0x1F, 0x9E, None, {"\x1b[5m"}},
      {0x9F, 0x1F, None, {"\x1b[25m"}},
      {0x1F, 0x3C, RgbNone, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.Pen) << " to " << int(C.Attr) << " palette " << C.P);
    bool TrueColor = C.P == Rgb || C.P == Rgb8 || C.P == RgbNone;
    int Colours = C.P == None || C.P == RgbNone ? 0 : C.P == Ansi8 || C.P == Rgb8 ? 8 : 16;
    RenderOptions O = {&Utf8(), TrueColor, false, false, Colours, true};
    RenderState S;
    platform::ResetRender(S);
    // The background of the fill is that of the pen, so drawing "Pen" after or before the blanks
    // leaves the terminal with exactly C.Pen.
    ScreenImage Img = Filled(C.Pen & 0x70);
    Put(Img, 0, 0, "Pen", C.Pen);
    SetCursor(Img, 0, 0, Hidden);
    Frame(S, Img, O);
    Put(Img, 30, 12, "New", C.Attr);
    // A second text in the same colours, away from the first: the move between them must not cause
    // the colours to be sent again, or the list would be longer than expected.
    Put(Img, 60, 12, "Also", C.Attr);
    EXPECT_EQ(SgrsIn(Frame(S, Img, O)), C.Sgrs);
  }
}

// Without colour a text that only changes colour shows no change at all.
TEST(RenderFrame, RecolouredTextIsResentOnlyWhereColourShows) {
  struct Case {
    int Colours;
    std::uint8_t To;
    bool Sends;
  };
  // Without colour neither a new foreground nor a new background can be seen, so 0x1E and 0x4C
  // send nothing. 0x9F sets the blink bit, which still shows.
  const Case Cases[] = {
      {16, 0x1E, true}, {8, 0x1E, true}, {0, 0x1E, false}, {0, 0x4C, false}, {0, 0x9F, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Colours << " colours, to " << int(C.To));
    RenderOptions O = {&Utf8(), false, false, false, C.Colours, true};
    RenderState S;
    platform::ResetRender(S);
    ScreenImage Img = Filled(0x1F);
    Put(Img, 10, 5, "Sysop name", 0x1F);
    SetCursor(Img, 0, 0, Hidden);
    Frame(S, Img, O);
    Put(Img, 10, 5, "Sysop name", C.To);
    EXPECT_EQ(!Frame(S, Img, O).empty(), C.Sends);
  }
}

TEST(ShapeOf, ScanLines) {
  struct Case {
    std::uint8_t Start, End;
    CursorShape Shape;
  };
  const Case Cases[] = {
      {13, 14, CursorShape::Underline},  {12, 15, CursorShape::Underline},
      {6, 7, CursorShape::Underline},    {11, 15, CursorShape::Block},
      {0, 14, CursorShape::Block},       {0x20, 0x20, CursorShape::Hidden},
      {0x2D, 0x2E, CursorShape::Hidden}, {14, 13, CursorShape::Hidden},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(platform::ShapeOf(C.Start, C.End), C.Shape) << int(C.Start) << "-" << int(C.End);
  }
}

TEST(RenderFrame, ShapeIsSentOnlyWhenItChanges) {
  struct Case {
    const std::uint8_t* From;
    const std::uint8_t* To;
    bool Linux;
    const char* Out;
  };
  static constexpr std::uint8_t ThickUnderline[2] = {12, 14};
  // Showing the cursor again sends its shape too, even where it was an underline before it was
  // hidden. The thick underline has other scan lines but the same shape, so it sends nothing.
  const Case Cases[] = {
      {Underline, Block, false, "\x1b[1 q"},       {Underline, Block, true, "\x1b[?8c"},
      {Block, Underline, false, "\x1b[3 q"},       {Block, Underline, true, "\x1b[?2c"},
      {Underline, Hidden, false, "\x1b[?25l"},     {Block, Hidden, true, "\x1b[?25l"},
      {Hidden, Block, false, "\x1b[?25h\x1b[1 q"}, {Hidden, Underline, true, "\x1b[?25h\x1b[?2c"},
      {Underline, ThickUnderline, false, ""},      {Hidden, Hidden, false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Out);
    RenderOptions O = {&Utf8(), false, C.Linux, false};
    RenderState S;
    platform::ResetRender(S);
    ScreenImage Img = Filled(0x1F);
    // First draws the whole screen with a known cursor, so the next two frames hold cursor changes
    // alone. The position stays at 5,3 throughout, which keeps moves out of the output.
    SetCursor(Img, 5, 3, Underline);
    Frame(S, Img, O);
    SetCursor(Img, 5, 3, C.From);
    Frame(S, Img, O);
    SetCursor(Img, 5, 3, C.To);
    EXPECT_EQ(Frame(S, Img, O), C.Out);
  }
}

// A line end on the last row moves the screen up a row, as the closing
// screen's does at the end: the terminal's own scroll, then only what still
// differs, which without bce is the new row in its colour.
TEST(RenderFrame, ScrollIsSentAsAScroll) {
  struct Case {
    const char* Name;
    RenderOptions O;
    std::string Out;
  };
  const std::string Row(ScreenCols, ' ');
  // Set, TrueColor, LinuxConsole, Naive, Colours, Bce, Rows, Wraps, LineFeedScrolls.
  const Case Cases[] = {
      {"bce", {&Utf8(), false, false, false, 16, true, ScreenRows, true, true}, "\n\r"},
      {"no bce",
       {&Utf8(), false, false, false, 8, false, ScreenRows, true, true},
       "\n\r" + Row + "\r"},
      {"no bce, no late wrap",
       {&Utf8(), false, false, false, 8, false, ScreenRows, false, true},
       "\n\r" + Row + "\x1b[25H"},
  };
  const AllRows Everything;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RenderState S;
    platform::ResetRender(S);
    Terms T(C.O.Bce, ScreenRows, C.O.Wraps);
    Leftovers(T);
    ScreenImage Img = Filled(0x1F);
    for (int Y = 2; Y < 20; Y += 2) Put(Img, 3, Y, "You may also apply by modem to any hub.", 0x1B);
    Put(Img, 0, 24, "Press Enter To Continue...", 0x1F);
    SetCursor(Img, 26, 24, Underline);
    Feed(T, Frame(S, Img, C.O));
    ScrollImage(Img, 1, 0x1F);
    Img.CursorX = 0;
    std::string Out;
    platform::RenderFrame(S, Img, Everything.Row, 1, C.O, Out);
    EXPECT_EQ(Out, C.Out);
    Feed(T, Out);
    EXPECT_TRUE(Shows(T, Img, C.O));
  }
}

// A new page that keeps its last row, as the closing screen keeps "Press
// Enter To Continue...": the clear stops short of it, and it is not sent
// again.
TEST(RenderFrame, NewPageKeepsItsUnchangedLastRow) {
  for (bool Bce : {true, false}) {
    SCOPED_TRACE(Bce ? "bce" : "no bce");
    RenderOptions O = {&Utf8(), false, false, false, 16, Bce, ScreenRows, true, true};
    RenderState S;
    platform::ResetRender(S);
    Terms T(Bce, ScreenRows, true);
    Leftovers(T);
    ScreenImage Img = Filled(0x1F);
    for (int Y = 3; Y < 24; Y += 2) Put(Img, 7, Y, "Does Your BBS Support [Y/N]: Yes", 0x1E);
    Put(Img, 0, 24, "Press Enter To Continue...", 0x1F);
    SetCursor(Img, 26, 24, Underline);
    Feed(T, Frame(S, Img, O));
    for (int Y = 3; Y < 24; Y += 2) Put(Img, 7, Y, std::string(32, ' '), 0x1F);
    for (int Y = 2; Y < 20; Y += 3) Put(Img, 3, Y, "Please log on to our system under", 0x1B);
    const std::string Out = Frame(S, Img, O);
    EXPECT_EQ(Out.find("Press"), std::string::npos) << Out;
    // Without bce every erased cell would be drawn again: no clear pays.
    EXPECT_EQ(Out.find("\x1b[1J") != std::string::npos, Bce) << Out;
    Feed(T, Out);
    EXPECT_TRUE(Shows(T, Img, O));
  }
}

// The next row is reached by a line end where that is shorter than a
// cursor position, and after the last column by the wrap where the entry
// promises it.
TEST(RenderFrame, RowsAreCrossedByTheShortestMove) {
  struct Case {
    const char* Name;
    bool Wraps;
    int X, Y;  // the text written, its cursor after it
    const char* Text;
    std::string Out;
  };
  const Case Cases[] = {
      {"the line after the field", false, 0, 17,
       "Enter Todays Date (mm-dd-yyyy): ", "\x1b[93m\n\rEnter Todays Date (mm-dd-yyyy): "},
      {"on past the last column", true, 70, 9, "0123456789abcde",
       "\x1b[93m\x1b[10;71H0123456789abcde"},
      {"on past the last column, no late wrap", false, 70, 9, "0123456789abcde",
       "\x1b[93m\x1b[10;71H0123456789\x1b[11Habcde"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RenderOptions O = Utf8Ansi;
    O.Wraps = C.Wraps;
    RenderState S;
    platform::ResetRender(S);
    Terms T(true, ScreenRows, C.Wraps);
    Leftovers(T);
    ScreenImage Img = Filled(0x1F);
    Put(Img, 1, 16, std::string(72, '\xB0'), 0x1F);
    SetCursor(Img, 1, 16, Underline);
    Feed(T, Frame(S, Img, O));
    Put(Img, C.X, C.Y, C.Text, 0x1E);
    const int End = C.Y * ScreenCols + C.X + static_cast<int>(std::strlen(C.Text));
    Img.CursorX = End % ScreenCols;
    Img.CursorY = End / ScreenCols;
    std::string Out = Frame(S, Img, O);
    EXPECT_EQ(Out, C.Out);
    Feed(T, Out);
    EXPECT_TRUE(Shows(T, Img, O));
  }
}

// The cursor is shown again only where the last frame did not show it.
TEST(RenderRestore, DefaultsWithoutMovingOrClearing) {
  struct Case {
    bool Linux;
    const std::uint8_t* Lines;
    const char* Out;
  };
  const Case Cases[] = {
      {false, Hidden, "\x1b[m\x1b[?25h\x1b[0 q"},
      {true, Hidden, "\x1b[m\x1b[?25h\x1b[?0c"},
      {false, Underline, "\x1b[m\x1b[0 q"},
      {true, Block, "\x1b[m\x1b[?0c"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Out);
    RenderOptions O = {&Utf8(), false, C.Linux, false};
    RenderState S;
    platform::ResetRender(S);
    ScreenImage Img = Filled(0x1F);
    Put(Img, 0, 0, "Text", 0x9E);
    SetCursor(Img, 20, 7, C.Lines);
    Terms T;
    Feed(T, Frame(S, Img, O));
    std::string Out;
    platform::RenderRestore(S, O, Out);
    EXPECT_EQ(Out, C.Out);
    // What the shell writes next is in its own colours, by a cursor it sees.
    Feed(T, Out);
    int Col, Row;
    termmodel::CursorAt(T.Wrap, Col, Row);
    Feed(T, "x");
    EXPECT_TRUE(T.Wrap.CursorVisible);
    const termmodel::ModelCell X = termmodel::CellAt(T.Wrap, Col, Row);
    EXPECT_EQ(X.TermFg, termmodel::DefaultColour);
    EXPECT_EQ(X.TermBg, termmodel::DefaultColour);
    EXPECT_FALSE(X.Blink);
  }
}

// ---- Whole screens against the least they could cost --------------------------

// Glyphs of the text, one cursor move per run of text in a row, one colour
// change per change of colour along the rows, one clear. Without bce the
// clear leaves the terminal's own background: every blank is a glyph too.
std::size_t FloorBytes(const ScreenImage& Img, bool Bce = true) {
  std::size_t Bytes = std::string("\x1b[2J").size();
  // Below zero no colour is known yet, so the first glyph pays for both foreground and background.
  int Pen = -1;
  for (int Y = 0; Y < ScreenRows; ++Y) {
    for (int X = 0; X < ScreenCols; ++X) {
      int I = Y * ScreenCols + X;
      std::uint8_t Ch = Img.Cells[2 * I];
      std::uint8_t At = Img.Cells[2 * I + 1];
      bool Blank = IsBlank(Ch);
      if (Blank && Bce) continue;
      // A run starts at column 0 or, when blanks are free, after a blank. Testing X first keeps
      // the look back within the row. The move to column 28 of row 12 is "\x1b[13;29H", 8 bytes.
      if (X == 0 || (Bce && IsBlank(Img.Cells[2 * I - 2]))) {
        Bytes += ("\x1b[" + std::to_string(Y + 1) + ";" + std::to_string(X + 1) + "H").size();
      }
      // A blank needs just the right background; other characters need the whole attribute.
      bool Fits = Pen >= 0 && (Blank ? (Pen & 0x70) == (At & 0x70) : Pen == At);
      if (!Fits) {
        std::string Params;
        // The numbers stand for their length only, as each colour takes two digits. From 0x1F to
        // 0x69 the parameters are 6 bytes and the sequence 8, like "\x1b[94;43m".
        if (Pen < 0 || (!Blank && (Pen & 15) != (At & 15))) Params += "90;";
        if (Pen < 0 || (Pen & 0x70) != (At & 0x70)) Params += "40;";
        if (Pen < 0 ? (At & 0x80) != 0 : !Blank && (Pen & 0x80) != (At & 0x80)) Params += "5;";
        Bytes += 2 + Params.size();  // ESC [ ... m, the last ';' standing for the 'm'
        // A blank changes the background and leaves the rest of the pen: 0x1E followed by a blank
        // in 0x70 gives 0x7E, so later text pays for what really differs.
        Pen = Blank && Pen >= 0 ? (Pen & 0x8F) | (At & 0x70) : At;
      }
      Bytes += Glyph(Ch, Utf8()).size();
    }
  }
  return Bytes;
}

ScreenImage TitleScreen() {
  ScreenImage Img = Filled(0x1F);
  const char* Logo[] = {
      "#   #  #    #  #  #",  //
      "##  #  #    #  ## #",  //
      "# # #  #    #  # ##",  //
      "#  ##  #    #  #  #",  //
      "#   #  #### #  #  #",
  };
  for (int R = 0; R < 5; ++R) {
    for (int X = 0; Logo[R][X] != 0; ++X) {
      if (Logo[R][X] != '#') continue;
      // Each '#' is two blocks wide and the next one overwrites the second, so "##" fills three
      // columns.
      Put(Img, 30 + X, 4 + R, "\xDB\xDB", X < 9 ? 0x1B : 0x1C);
    }
  }
  Put(Img, 28, 12, "Application Generator", 0x1E);
  Put(Img, 20, 15, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 0x19);
  Put(Img, 24, 20, "Press any key to continue", 0x1F);
  SetCursor(Img, 0, 24, Hidden);
  return Img;
}

ScreenImage TextScreen() {
  ScreenImage Img = Filled(0x1F);
  const std::string Words =
      "The sysop answers two screens of questions about the board, its modems, "
      "its software and mail, and the answers go to a plain text file. ";
  for (int Y = 0; Y < ScreenRows - 1; ++Y) {
    // Built from slices of up to 13 characters whose start depends on the row, so neighbouring
    // rows differ and few cells match by chance. The start is always inside Words, so each slice
    // adds something and the loop ends.
    std::string Line;
    while (Line.size() < 78) Line += Words.substr((Y * 7 + Line.size()) % Words.size(), 13);
    Put(Img, 1, Y, Line.substr(0, 78), Y % 3 == 0 ? 0x1E : 0x17);
    // Overwrites the start of the row in another colour, which makes at least two colour changes
    // in a row part of the cost.
    Put(Img, 1, Y, std::to_string(Y + 1) + ".", 0x1B);
  }
  Put(Img, 0, 24, std::string(80, ' '), 0x70);
  Put(Img, 2, 24, "F1 Help   Enter Next", 0x70);
  SetCursor(Img, 10, 5, Underline);
  return Img;
}

ScreenImage ClearedWithPrompt() {
  ScreenImage Img = Filled(0x1F);
  Put(Img, 0, 0, "Your name: ", 0x1E);
  // The prompt is 11 characters long, so the cursor stands right after it.
  SetCursor(Img, 11, 0, Underline);
  return Img;
}

TEST(RenderFrame, WholeScreensCostLittleMoreThanTheirFloor) {
  struct Case {
    const char* Name;
    ScreenImage (*Before)();  // null: the terminal is cleared first
    ScreenImage (*After)();
    bool Bce = true;
  };
  const Case Cases[] = {
      {"title screen", nullptr, TitleScreen},
      {"text screen", nullptr, TextScreen},
      {"text screen cleared", TextScreen, ClearedWithPrompt},
      {"title to text", TitleScreen, TextScreen},
      {"title screen, no bce", nullptr, TitleScreen, false},
      {"text screen, no bce", nullptr, TextScreen, false},
      {"text screen cleared, no bce", TextScreen, ClearedWithPrompt, false},
      {"title to text, no bce", TitleScreen, TextScreen, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RenderOptions O = Utf8Ansi;
    O.Bce = C.Bce;
    RenderState S;
    platform::ResetRender(S);
    Terms T(C.Bce);
    Leftovers(T);
    // Without a picture before, the frame is drawn over the leftovers right after a reset; with
    // one, it is the change from that picture that is measured.
    if (C.Before) Feed(T, Frame(S, C.Before(), O));
    ScreenImage Img = C.After();
    std::string Out = Frame(S, Img, O);
    Feed(T, Out);
    // Checked before the size, since a short output that shows the wrong picture proves nothing.
    ASSERT_TRUE(Shows(T, Img, O));
    std::size_t Floor = FloorBytes(Img, C.Bce);
    std::printf("%s: %zu bytes, floor %zu\n", C.Name, Out.size(), Floor);
    // Allows a quarter more than the floor without leaving whole numbers: a floor of 400 bytes
    // permits 500.
    EXPECT_LE(Out.size() * 4, Floor * 5);
  }
}

TEST(RenderFrame, LongBlankRunsAreErased) {
  RenderState S;
  platform::ResetRender(S);
  Terms T;
  Leftovers(T);
  ScreenImage Img = TextScreen();
  SetCursor(Img, 0, 0, Hidden);
  Feed(T, Frame(S, Img));
  // These blanks have the background the text already had, so just the old characters have to go.
  // Text remains to the right of column 60, so erasing to the end of the row would remove too
  // much.
  Put(Img, 1, 10, std::string(60, ' '), 0x1F);  // in the middle of a row
  Put(Img, 1, 11, std::string(79, ' '), 0x1F);  // to the end of a row
  std::string Out = Frame(S, Img);
  // The two runs cover 139 cells, so printing them as spaces could not fit in this limit.
  EXPECT_LE(Out.size(), 32u);
  Feed(T, Out);
  EXPECT_TRUE(Shows(T, Img, Utf8Ansi));
}

}  // namespace
