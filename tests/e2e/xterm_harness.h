// Runs the real program in xterm on a virtual X display of its own (Xvfb),
// types on it as a user would (xdotool, through the X server), and reads back
// what xterm shows two ways: its own print-screen with colours (the cells'
// characters and pens as xterm holds them) and a snapshot of the display's
// pixels (what reaches the glass: colours of every cell, the cursor's shape).
// Every process a session starts is ended by StopXterm whatever happened.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace e2e {

struct XtermSession {
  std::string Dir;  // working directory of the program; holds the display's files too
  int Display = -1;
  int XvfbPid = 0;
  int XtermPid = 0;
  std::string Window;  // xterm's X window id
  int CellWidth = 0;   // pixels, from the window's size over 80 x 25
  int CellHeight = 0;
  std::size_t Printed = 0;  // bytes of the print file already read
  int Cols = 80;            // the window's columns
  int Rows = 25;            // the window's rows
};

// How an xterm differs from the session's usual one.
struct XtermOptions {
  // xterm's own default geometry, 80 x 24, instead of 80 x 25.
  bool DefaultGeometry = false;
  // A window of Cols x Rows instead, when both are set.
  int Cols = 0, Rows = 0;
  // NAME=value for xterm and the program, in place of the same name's usual
  // value (LANG=C.UTF-8); "NAME=" with nothing after it leaves NAME unset.
  std::vector<std::string> Env;
  std::vector<std::string> Args;  // more of xterm's options
};

// xterm's colours for the session: the PC palette for the 16 ANSI colours,
// and defaults and a cursor colour the PC palette does not have, so that a
// cell left in the terminal's default colours, or the cursor, is told apart.
inline constexpr unsigned DefaultBackgroundRgb = 0x203040;
inline constexpr unsigned DefaultForegroundRgb = 0xC0B0A0;
inline constexpr unsigned CursorRgb = 0xFF8000;

// Xvfb on a free display, then an 80 x 25 xterm (or as O says) running CommandLine (by sh -c)
// in a fresh directory, with the keyboard's focus. A failure adds a test
// failure with the reason.
bool StartXterm(XtermSession& S, const std::string& CommandLine, const XtermOptions& O = {});
// The program itself in the xterm.
bool StartXtermProgram(XtermSession& S);
// Xvfb as for xterm, then another X terminal in its own default settings:
// Argv (a terminal program and its options, then the option before the
// command it runs), running CommandLine by sh -c in a fresh directory. Its
// window, of class WindowClass, gets the keyboard's focus. Its screen is not
// read: what was typed shows in the files the program writes.
bool StartOtherTerminal(XtermSession& S, const std::vector<std::string>& Argv,
                        const std::string& WindowClass, const std::string& CommandLine);
void StopXterm(XtermSession& S);

// xdotool key names ("Return", "F1", "Home", "alt+q", "shift+Tab", ...),
// typed in order.
bool XKeys(XtermSession& S, std::initializer_list<const char*> Keys);
bool XKeys(XtermSession& S, const std::vector<std::string>& Keys);
// Text typed as it stands; a line end as the Return key.
bool XText(XtermSession& S, const std::string& Text);

// xterm's print-screen of the visible screen with colour attributes: the
// rows separated by newlines, each row from its first column as xterm prints
// it (SGR sequences before each cell; cells only ever erased are left out).
bool PrintScreen(XtermSession& S, std::string& Rows);

// The print read through the terminal model (strict: a sequence it does not
// know fails the test). Only the cells and their pens are meaningful: the
// print holds no cursor, and cells only ever erased read as never printed.
bool ReadXterm(XtermSession& S, termmodel::ModelScreen& Out);
// Prints until Pred holds; on a time-out a test failure is added with the
// last screen. Out gets the last screen.
bool WaitForXterm(XtermSession& S, const std::function<bool(const termmodel::ModelScreen&)>& Pred,
                  termmodel::ModelScreen* Out, const std::string& What);

// The display's pixels inside the xterm window, cell by cell.
struct Pixels {
  int Width = 0, Height = 0;
  std::vector<unsigned> Rgb;  // row after row, 0xRRGGBB
  int CellWidth = 0, CellHeight = 0;
};
bool Snapshot(XtermSession& S, Pixels& Out);
// How many pixels of the cell (Col and Row 1-based) have the colour Rgb, and
// of those how many lie in the cell's lower third.
void CountInCell(const Pixels& P, int Col, int Row, unsigned Rgb, int& All, int& Low);
// Snapshots until Pred holds, as WaitForXterm; Why (when given) tells on a
// time-out what the last snapshot showed.
bool WaitForPixels(XtermSession& S, const std::function<bool(const Pixels&)>& Pred, Pixels* Out,
                   const std::string& What,
                   const std::function<std::string(const Pixels&)>& Why = nullptr);

}  // namespace e2e
