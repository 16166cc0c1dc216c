// The one terminal model of the tests, benchmarks and screenshots: libvterm,
// fed the bytes a program wrote, read back as PC cells (code page 437
// character, PC colours, bold, blink) and a cursor.
//
// Strict use: a test asserts that no sequence libvterm does not know came
// (FirstUnknown empty), so it fails instead of passing unseen.
//
// Without background-colour erase (Bce false) the model plays a terminal such
// as GNU screen's: erased and scrolled-in cells take the default colours,
// whatever the pen holds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace termmodel {

inline constexpr int DefaultColour = -1;  // the terminal's own default
inline constexpr int OtherColour = -2;    // a colour that is none of the PC's 16
inline constexpr int RgbTag = 0x1000000;  // TermFg / TermBg: RgbTag | 0xRRGGBB

enum class ModelShape : std::uint8_t { Block, Underline, Bar };

struct ModelCell {
  char32_t Ch;         // U' ' for a blank
  std::uint8_t Code;   // the code page 437 byte of Ch, '?' when it has none
  bool Printed;        // false: only ever erased (or never touched)
  int Fg, Bg;          // PC colour 0-15, DefaultColour or OtherColour
  int TermFg, TermBg;  // as the terminal holds it: DefaultColour, palette 0-255, RgbTag | rgb
  bool Bold, Blink, Reverse;
};

struct TermModel {
  VTerm* Vt;
  VTermScreen* Screen;
  int Cols, Rows;
  bool Bce;
  bool CursorVisible;
  ModelShape Shape;
  bool CursorBlink;
  // Sequences libvterm did not recognise, as text ("CSI ?8c", "ESC x", ...).
  std::vector<std::string> Unrecognised;
};

// A freshly powered terminal: blank, default colours, cursor at the top left,
// UTF-8 input. The model's address is handed to libvterm: do not move it
// while it is open.
void OpenModel(TermModel& M, int Cols = 80, int Rows = 25, bool Bce = true);
void CloseModel(TermModel& M);

// Bytes as the terminal receives them; a sequence cut at the end is
// completed by the next call.
void FeedModel(TermModel& M, std::string_view Bytes);
// Text of rows separated by newlines (as tmux capture-pane prints a screen):
// row after row from the top, each from its first column, the pen carried on.
void FeedRows(TermModel& M, std::string_view Text);

// The first of Unrecognised that a real terminal would not know either;
// empty when none. Only xterm's save and restore of a private mode (CSI ? N s,
// CSI ? N r) pass: xterm and tmux know them, libvterm 0.1.4 does not.
std::string FirstUnknown(const TermModel& M);

// Whether Seq, as Unrecognised records it, is the Linux console's cursor
// shape (CSI ? N c, which libvterm does not know); Style gets N.
bool IsLinuxCursorShape(const std::string& Seq, int& Style);

// Whether Bytes, played on a terminal of their own, ever give the pen a
// colour other than the terminal's default (SGR 30-37, 90-97, 38 and their
// backgrounds): what a terminal without colour must never be sent. SGR 0, 39
// and 49 give the default back and do not count.
bool SetsColour(std::string_view Bytes);

// Col and Row 0-based.
ModelCell CellAt(const TermModel& M, int Col, int Row);
void CursorAt(const TermModel& M, int& Col, int& Row);

// A copy of the screen, for keeping and comparing.
struct ModelScreen {
  int Cols, Rows;
  std::vector<ModelCell> Cells;  // row after row
  int CursorCol, CursorRow;
  bool CursorVisible;
};

void ReadScreen(const TermModel& M, ModelScreen& S);
// The screen Bytes leave on a blank model of Cols x Rows.
void PlayScreen(std::string_view Bytes, int Cols, int Rows, ModelScreen& S);
const ModelCell& ScreenCell(const ModelScreen& S, int Col, int Row);
// Same characters and colours in every cell (the cursor is not compared).
bool SameCells(const ModelScreen& A, const ModelScreen& B);
// Row 0-based as UTF-8, trailing blanks cut.
std::string RowText(const ModelScreen& S, int Row);
bool ScreenShows(const ModelScreen& S, std::string_view Text);

void AppendUtf8(std::string& Out, char32_t Ch);

}  // namespace termmodel
