/*
 * Plays terminal output through libvterm and reads back what a user would see: cells, cursor, and
 * the sequences libvterm did not know. A model is opened, fed, read and closed in that order.
 * OpenModel gives libvterm the address of the TermModel for its callbacks, so the model must stay
 * in place until CloseModel. ReadScreen copies the state into a ModelScreen, which the comparing
 * and searching functions use without libvterm. SetsColour stands apart, with a terminal of its
 * own.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include <cstdio>

#include "platform/cp437.h"
#include "platform/render.h"

namespace termmodel {

namespace {

// Enough to tell what went wrong, without a flood from a program that sends
// the same unknown sequence at every frame.
constexpr std::size_t MaxRecorded = 64;

// Once the list is full, later entries are dropped, so the earliest ones are kept.
void Record(TermModel& M, std::string What) {
  if (M.Unrecognised.size() < MaxRecorded) M.Unrecognised.push_back(std::move(What));
}

int OnControl(unsigned char Control, void* User) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "control 0x%02x", Control);
  Record(*static_cast<TermModel*>(User), Text);
  return 1;
}

int OnEscape(const char* Bytes, std::size_t Len, void* User) {
  Record(*static_cast<TermModel*>(User), "ESC " + std::string(Bytes, Len));
  return 1;
}

// Rebuilds the sequence as text: a missing argument leaves its place empty, and a colon instead of
// a semicolon joins sub-parameters. ESC [ ? 7 s becomes "CSI ?7s", the form that FirstUnknown and
// IsLinuxCursorShape parse.
int OnCsi(const char* Leader, const long Args[], int ArgCount, const char* Intermed, char Command,
          void* User) {
  std::string Text = "CSI ";
  if (Leader != nullptr) Text += Leader;
  for (int I = 0; I < ArgCount; ++I) {
    if (!CSI_ARG_IS_MISSING(Args[I])) Text += std::to_string(CSI_ARG(Args[I]));
    if (I + 1 < ArgCount) Text += CSI_ARG_HAS_MORE(Args[I]) ? ':' : ';';
  }
  if (Intermed != nullptr) Text += Intermed;
  Text += Command;
  Record(*static_cast<TermModel*>(User), Text);
  return 1;
}

int OnOsc(const char* Command, std::size_t Len, void* User) {
  Record(*static_cast<TermModel*>(User), "OSC " + std::string(Command, Len));
  return 1;
}

int OnDcs(const char* Command, std::size_t Len, void* User) {
  Record(*static_cast<TermModel*>(User), "DCS " + std::string(Command, Len));
  return 1;
}

// Filled by position; the null entries are text and resize.
const VTermParserCallbacks Fallbacks = {
    nullptr, OnControl, OnEscape, OnCsi, OnOsc, OnDcs, nullptr,
};

int OnTermProp(VTermProp Prop, VTermValue* Val, void* User) {
  TermModel& M = *static_cast<TermModel*>(User);
  switch (Prop) {
    case VTERM_PROP_CURSORVISIBLE:
      M.CursorVisible = Val->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      M.CursorBlink = Val->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      M.Shape = Val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? ModelShape::Underline
                : Val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? ModelShape::Bar
                                                                 : ModelShape::Block;
      break;
    default:
      break;
  }
  return 1;
}

const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr,
};

// PC colour of ANSI colour 0-15 (the PC counts blue as 1, ANSI red).
int PcOfAnsi(int Index) {
  // Searches the PC-to-ANSI table backwards. ANSI 9 is 1 in the low eight; when AnsiOfPc[4] is 1,
  // the answer is 4 + 8 = 12.
  for (int Pc = 0; Pc < 8; ++Pc) {
    if (platform::AnsiOfPc[Pc] == Index % 8) return Pc + (Index >= 8 ? 8 : 0);
  }
  return OtherColour;
}

// Term gets the colour as the terminal was told it, Pc its PC number if it has one. The default is
// tested first because libvterm marks it with a flag on a colour that also has an index or RGB
// value.
void ReadColour(const VTermColor& C, bool Fore, int& Term, int& Pc) {
  if (Fore ? VTERM_COLOR_IS_DEFAULT_FG(&C) : VTERM_COLOR_IS_DEFAULT_BG(&C)) {
    Term = Pc = DefaultColour;
  } else if (VTERM_COLOR_IS_INDEXED(&C)) {
    Term = C.indexed.idx;
    Pc = Term < 16 ? PcOfAnsi(Term) : OtherColour;
  } else {
    int Rgb = C.rgb.red << 16 | C.rgb.green << 8 | C.rgb.blue;
    // The tag keeps RGB values apart from palette indexes: without it, RGB 0,0,1 would look like
    // index 1.
    Term = RgbTag | Rgb;
    Pc = OtherColour;
    for (int I = 0; I < 16; ++I) {
      if (platform::VgaRgb[I] == static_cast<std::uint32_t>(Rgb)) Pc = I;
    }
  }
}

// The flag is only ever raised: a later return to the default colours does not take it back, and
// attributes such as bold do not count.
int OnPenAttr(VTermAttr Attr, VTermValue* Val, void* User) {
  if ((Attr == VTERM_ATTR_FOREGROUND && !VTERM_COLOR_IS_DEFAULT_FG(&Val->color)) ||
      (Attr == VTERM_ATTR_BACKGROUND && !VTERM_COLOR_IS_DEFAULT_BG(&Val->color))) {
    *static_cast<bool*>(User) = true;
  }
  return 1;
}

// No screen to move: libvterm would otherwise scroll through a null moverect.
int OnScrollRect(VTermRect, int, int, void*) {
  return 1;
}

// The state layer alone: every change of the pen, as libvterm reads the SGR.
const VTermStateCallbacks PenWatch = {
    nullptr,   nullptr, OnScrollRect, nullptr, nullptr, nullptr,
    OnPenAttr, nullptr, nullptr,      nullptr, nullptr,
};

// A character with no code page 437 equivalent shares '?' with a real question mark; compare Ch to
// tell them apart.
std::uint8_t CodeOf(char32_t Ch) {
  if (Ch >= 32 && Ch < 127) return static_cast<std::uint8_t>(Ch);
  int Code = platform::UnicodeToCp437(Ch);
  return Code >= 0 ? static_cast<std::uint8_t>(Code) : '?';
}

}  // namespace

// M must not hold an open terminal, since Vt is overwritten without being freed.
void OpenModel(TermModel& M, int Cols, int Rows, bool Bce) {
  M.Vt = vterm_new(Rows, Cols);
  M.Cols = Cols;
  M.Rows = Rows;
  M.Bce = Bce;
  M.CursorVisible = true;
  M.Shape = ModelShape::Block;
  M.CursorBlink = true;
  M.Unrecognised.clear();
  vterm_set_utf8(M.Vt, 1);
  M.Screen = vterm_obtain_screen(M.Vt);
  vterm_screen_set_callbacks(M.Screen, &ScreenCallbacks, &M);
  vterm_screen_set_unrecognised_fallbacks(M.Screen, &Fallbacks, &M);
  // libvterm needs a reset before the screen is used. The callbacks go in first, so properties
  // reported during the reset reach M.
  vterm_screen_reset(M.Screen, 1);
}

// The screen belongs to the VTerm and is freed with it. A second call does nothing.
void CloseModel(TermModel& M) {
  if (M.Vt != nullptr) vterm_free(M.Vt);
  M.Vt = nullptr;
  M.Screen = nullptr;
}

// Bytes may end in the middle of an escape sequence; the parser keeps its state for the next call.
void FeedModel(TermModel& M, std::string_view Bytes) {
  vterm_input_write(M.Vt, Bytes.data(), Bytes.size());
}

void FeedRows(TermModel& M, std::string_view Text) {
  for (int Row = 0; Row < M.Rows && !Text.empty(); ++Row) {
    std::size_t End = Text.find('\n');
    // Each row is addressed directly instead of reached by a line feed, so a row of full width
    // cannot push the next one down. The pen is not reset, so a colour left on at the end of one
    // row carries into the next.
    FeedModel(M, "\x1b[" + std::to_string(Row + 1) + "H");
    FeedModel(M, Text.substr(0, End));
    Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
  }
}

std::string FirstUnknown(const TermModel& M) {
  for (const std::string& Seq : M.Unrecognised) {
    int Mode;
    char Final;
    // Saving or restoring a single private mode is passed over: "CSI ?7s" reads as 7 and 's'. "CSI
    // ?7;25s" reads as 7 and ';', so it is returned as unknown.
    bool SaveRestore = std::sscanf(Seq.c_str(), "CSI ?%d%c", &Mode, &Final) == 2 &&
                       (Final == 's' || Final == 'r') && Seq.back() == Final;
    if (!SaveRestore) return Seq;
  }
  return "";
}

// Style is written as soon as a number is read, even when the answer is false: "CSI ?5h" leaves 5
// in it.
bool IsLinuxCursorShape(const std::string& Seq, int& Style) {
  char Final;
  return std::sscanf(Seq.c_str(), "CSI ?%d%c", &Style, &Final) == 2 && Final == 'c';
}

bool SetsColour(std::string_view Bytes) {
  VTerm* Vt = vterm_new(25, 80);
  vterm_set_utf8(Vt, 1);
  VTermState* State = vterm_obtain_state(Vt);
  vterm_state_reset(State, 1);
  bool Coloured = false;
  // Set after the reset, so that only pen changes made by Bytes are seen.
  vterm_state_set_callbacks(State, &PenWatch, &Coloured);
  vterm_input_write(Vt, Bytes.data(), Bytes.size());
  vterm_free(Vt);
  return Coloured;
}

// Col and Row count from 0 and must lie inside the model; the result of the libvterm call is not
// checked.
ModelCell CellAt(const TermModel& M, int Col, int Row) {
  VTermScreenCell C;
  vterm_screen_get_cell(M.Screen, VTermPos{Row, Col}, &C);
  ModelCell Out;
  // libvterm leaves no character in a cell it erased (and only there): the
  // cells a terminal without bce shows in its default colours.
  Out.Printed = C.chars[0] != 0;
  // libvterm puts -1 in the right half of a double-width character; it reads as a blank but still
  // counts as printed. Only the first code point of a cell is kept, without combining marks.
  Out.Ch = C.chars[0] == 0 || C.chars[0] == static_cast<std::uint32_t>(-1) ? U' ' : C.chars[0];
  Out.Code = CodeOf(Out.Ch);
  ReadColour(C.fg, true, Out.TermFg, Out.Fg);
  ReadColour(C.bg, false, Out.TermBg, Out.Bg);
  if (!M.Bce && !Out.Printed) Out.Fg = Out.Bg = Out.TermFg = Out.TermBg = DefaultColour;
  Out.Bold = C.attrs.bold != 0;
  Out.Blink = C.attrs.blink != 0;
  Out.Reverse = C.attrs.reverse != 0;
  return Out;
}

void CursorAt(const TermModel& M, int& Col, int& Row) {
  VTermPos Pos;
  vterm_state_get_cursorpos(vterm_obtain_state(M.Vt), &Pos);
  Col = Pos.col;
  Row = Pos.row;
}

// Cells are stored row by row: with 80 columns, column 5 of row 2 is at 2 * 80 + 5 = 165.
void ReadScreen(const TermModel& M, ModelScreen& S) {
  S.Cols = M.Cols;
  S.Rows = M.Rows;
  S.Cells.resize(static_cast<std::size_t>(M.Cols) * M.Rows);
  for (int Row = 0; Row < M.Rows; ++Row) {
    for (int Col = 0; Col < M.Cols; ++Col) {
      S.Cells[static_cast<std::size_t>(Row) * M.Cols + Col] = CellAt(M, Col, Row);
    }
  }
  CursorAt(M, S.CursorCol, S.CursorRow);
  S.CursorVisible = M.CursorVisible;
}

void PlayScreen(std::string_view Bytes, int Cols, int Rows, ModelScreen& S) {
  TermModel M{};
  OpenModel(M, Cols, Rows);
  FeedModel(M, Bytes);
  ReadScreen(M, S);
  CloseModel(M);
}

const ModelCell& ScreenCell(const ModelScreen& S, int Col, int Row) {
  return S.Cells[static_cast<std::size_t>(Row) * S.Cols + Col];
}

// Printed and the cursor are left out, so an erased blank equals a typed space of the same colours
// and attributes.
bool SameCells(const ModelScreen& A, const ModelScreen& B) {
  if (A.Cols != B.Cols || A.Rows != B.Rows) return false;
  for (std::size_t I = 0; I < A.Cells.size(); ++I) {
    const ModelCell& P = A.Cells[I];
    const ModelCell& Q = B.Cells[I];
    if (P.Ch != Q.Ch || P.TermFg != Q.TermFg || P.TermBg != Q.TermBg || P.Bold != Q.Bold ||
        P.Blink != Q.Blink || P.Reverse != Q.Reverse) {
      return false;
    }
  }
  return true;
}

// U+2500 takes the three-byte branch and gives E2 94 80: the top 4 bits, then two groups of 6.
void AppendUtf8(std::string& Out, char32_t Ch) {
  if (Ch < 0x80) {
    Out += static_cast<char>(Ch);
  } else if (Ch < 0x800) {
    Out += static_cast<char>(0xC0 | Ch >> 6);
    Out += static_cast<char>(0x80 | (Ch & 0x3F));
  } else if (Ch < 0x10000) {
    Out += static_cast<char>(0xE0 | Ch >> 12);
    Out += static_cast<char>(0x80 | (Ch >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (Ch & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | Ch >> 18);
    Out += static_cast<char>(0x80 | (Ch >> 12 & 0x3F));
    Out += static_cast<char>(0x80 | (Ch >> 6 & 0x3F));
    Out += static_cast<char>(0x80 | (Ch & 0x3F));
  }
}

// Erased cells hold a space in Ch, so they are trimmed at the end of the row like typed blanks.
std::string RowText(const ModelScreen& S, int Row) {
  std::string Out;
  for (int Col = 0; Col < S.Cols; ++Col) AppendUtf8(Out, ScreenCell(S, Col, Row).Ch);
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return Out;
}

// Each row is searched by itself, so text that wraps onto the next row is not found, nor are
// blanks at the end of a row.
bool ScreenShows(const ModelScreen& S, std::string_view Text) {
  for (int Row = 0; Row < S.Rows; ++Row) {
    if (RowText(S, Row).find(Text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace termmodel
