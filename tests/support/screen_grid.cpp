// Prints the screen a recorded run left, cell by cell, for the screenshot
// script to draw: the program's output from the start of the run played
// through the terminal model, then held against tmux's capture of the same
// moment (every character, every colour tmux reports and the cursor must
// agree). The capture alone cannot be drawn from: tmux forgets the colour a
// cell was erased with.
//
//   screen_grid BYTES CAPTURE
//
// CAPTURE: a line "cursor_x cursor_y cursor_flag", then capture-pane -p -e -N.
// Output: "cursor X Y SHOWN SHAPE COLOUR", then one line per row of "CODE:FG:BG"
// cells in hexadecimal, the colours PC numbers or #rrggbb, as a VGA screen
// shows them (default foreground light grey, default background black).
// Exit status: 0 printed, 1 bad input, 3 the model and tmux disagree (the
// recording may still lag behind the screen: capture again).
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/readfile.h"
#include "tests/support/vterm_screen.h"

namespace {

using termmodel::ModelCell;
using termmodel::TermModel;

constexpr int Cols = 80;
constexpr int Rows = 25;
constexpr int ExitBadInput = 1;
constexpr int ExitMismatch = 3;
constexpr int DefaultFg = 7;
constexpr int DefaultBg = 0;

int Xterm256Rgb(int N) {
  if (N >= 232) {
    int V = 8 + 10 * (N - 232);
    return V << 16 | V << 8 | V;
  }
  constexpr int Steps[6] = {0, 95, 135, 175, 215, 255};
  N -= 16;
  return Steps[N / 36] << 16 | Steps[N / 6 % 6] << 8 | Steps[N % 6];
}

// A colour as drawn: a PC number 0-15, or RgbTag | rgb for any other.
int Drawn(int Pc, int Term, int Default) {
  if (Pc >= 0) return Pc;
  if (Term == termmodel::DefaultColour) return Default;
  if (Term & termmodel::RgbTag) return Term;
  return termmodel::RgbTag | Xterm256Rgb(Term);
}

void PrintColour(int C) {
  if (C & termmodel::RgbTag) {
    std::printf("#%06x", C & 0xFFFFFF);
  } else {
    std::printf("%x", C);
  }
}

// What tmux shows against what the model holds, as messages on stderr.
int Compare(const TermModel& Model, const TermModel& Seen, int CursorX, int CursorY, bool Shown) {
  int Faults = 0;
  auto Fault = [&](int X, int Y, const char* What) {
    if (++Faults <= 10)
      std::fprintf(stderr, "screen_grid: row %d column %d: %s\n", Y + 1, X + 1, What);
  };
  for (int Y = 0; Y < Rows; ++Y) {
    for (int X = 0; X < Cols; ++X) {
      ModelCell M = termmodel::CellAt(Model, X, Y);
      ModelCell S = termmodel::CellAt(Seen, X, Y);
      if (M.Ch != S.Ch) {
        Fault(X, Y, "another character in tmux");
      } else if (!S.Printed) {
        // trimmed: tmux tells nothing of it
      } else if (!M.Printed) {
        // tmux forgets the colour of an erase, but what it tells must fit.
        if (S.TermBg != termmodel::DefaultColour && S.TermBg != M.TermBg) {
          Fault(X, Y, "erased cell in another background in tmux");
        }
      } else if (S.TermBg != M.TermBg) {
        Fault(X, Y, "another background in tmux");
      } else if (S.Ch != U' ' && S.TermFg != M.TermFg) {
        Fault(X, Y, "another foreground in tmux");
      }
    }
  }
  int X, Y;
  termmodel::CursorAt(Model, X, Y);
  if (X != CursorX || Y != CursorY || Shown != Model.CursorVisible) {
    ++Faults;
    std::fprintf(stderr,
                 "screen_grid: cursor at column %d row %d%s in tmux, %d %d%s in the model\n",
                 CursorX + 1, CursorY + 1, Shown ? "" : " hidden", X + 1, Y + 1,
                 Model.CursorVisible ? "" : " hidden");
  }
  return Faults;
}

// The cursor takes the colour of the character under it; over a cell only
// ever erased, which holds none, the colour of the pen in force (what a space
// typed there would get, found on a copy of the screen).
int CursorColour(const TermModel& Model, std::string_view Bytes) {
  int X, Y;
  termmodel::CursorAt(Model, X, Y);
  ModelCell C = termmodel::CellAt(Model, X, Y);
  if (!C.Printed) {
    TermModel Probe{};
    termmodel::OpenModel(Probe, Cols, Rows);
    termmodel::FeedModel(Probe, Bytes);
    termmodel::FeedModel(Probe, " ");
    C = termmodel::CellAt(Probe, X, Y);
    termmodel::CloseModel(Probe);
  }
  int Fg = Drawn(C.Fg, C.TermFg, DefaultFg);
  return C.Bold && Fg < 8 ? Fg + 8 : Fg;
}

void Print(const TermModel& Model, std::string_view Bytes) {
  int X, Y;
  termmodel::CursorAt(Model, X, Y);
  const char* Shape = Model.Shape == termmodel::ModelShape::Block       ? "block"
                      : Model.Shape == termmodel::ModelShape::Underline ? "underline"
                                                                        : "bar";
  std::printf("cursor %d %d %d %s ", X, Y, Model.CursorVisible ? 1 : 0, Shape);
  PrintColour(CursorColour(Model, Bytes));
  std::printf("\n");
  for (int Row = 0; Row < Rows; ++Row) {
    for (int Col = 0; Col < Cols; ++Col) {
      ModelCell C = termmodel::CellAt(Model, Col, Row);
      int Fg = Drawn(C.Fg, C.TermFg, DefaultFg);
      int Bg = Drawn(C.Bg, C.TermBg, DefaultBg);
      if (C.Bold && Fg < 8) Fg += 8;
      if (C.Reverse) std::swap(Fg, Bg);
      std::printf(Col == 0 ? "%x:" : " %x:", static_cast<unsigned>(C.Ch));
      PrintColour(Fg);
      std::printf(":");
      PrintColour(Bg);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: screen_grid BYTES CAPTURE\n");
    return ExitBadInput;
  }
  std::string Bytes, Capture;
  if (!testsupport::ReadWholeFile(Argv[1], Bytes) ||
      !testsupport::ReadWholeFile(Argv[2], Capture)) {
    std::fprintf(stderr, "screen_grid: cannot read %s or %s\n", Argv[1], Argv[2]);
    return ExitBadInput;
  }
  int CursorX, CursorY, Shown;
  std::size_t Eol = Capture.find('\n');
  if (Eol == std::string::npos ||
      std::sscanf(Capture.c_str(), "%d %d %d", &CursorX, &CursorY, &Shown) != 3) {
    std::fprintf(stderr, "screen_grid: %s: the first line is not the cursor\n", Argv[2]);
    return ExitBadInput;
  }
  TermModel Model{}, Seen{};
  termmodel::OpenModel(Model, Cols, Rows);
  termmodel::OpenModel(Seen, Cols, Rows);
  termmodel::FeedModel(Model, Bytes);
  termmodel::FeedRows(Seen, std::string_view(Capture).substr(Eol + 1));
  int Status = 0;
  if (Compare(Model, Seen, CursorX, CursorY, Shown != 0) > 0) {
    std::fprintf(stderr, "screen_grid: the terminal model and tmux disagree\n");
    Status = ExitMismatch;
  } else {
    for (const std::string& Seq : Model.Unrecognised) {
      std::fprintf(stderr, "screen_grid: ignored %s\n", Seq.c_str());
    }
    Print(Model, Bytes);
  }
  termmodel::CloseModel(Model);
  termmodel::CloseModel(Seen);
  return Status;
}
