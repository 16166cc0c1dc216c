// Runs the real program inside tmux, a terminal emulator of its own, and reads
// back what a user would see: characters and colours of every cell, the
// cursor, and the exit status once the program has ended. Each session has its
// own tmux server, killed by StopSession whatever happened.
#pragma once
#include <gtest/gtest.h>
#include <termios.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace e2e {

inline constexpr int PaneCols = 80;
inline constexpr int PaneRows = 25;
inline constexpr int DefaultTimeoutMs = 8000;

// One cell as tmux holds it, read through the terminal model. Colours are PC
// colour numbers (ANSI 30-37 and 90-97 mapped back: 34 is 1 blue, 94 is 9
// light blue; 24-bit colours of the VGA palette likewise), -1 for the
// terminal's default or any other colour; 24-bit colours also set the RGB.
// tmux reports only cells that were written: a cell only ever erased (ED, EL,
// ECH) comes back blank in default colours, whatever colour it was erased in.
struct Cell {
  bool Written;
  char32_t Ch;         // U' ' for a blank or never written cell
  unsigned char Code;  // the code page 437 byte of the glyph, '?' when it has none
  int Fg;
  int Bg;
  long FgRgb;  // 0xRRGGBB, or -1
  long BgRgb;
  bool Bold;
  bool Blink;
  bool Reverse;
};

struct Screen {
  int Width;
  int Height;
  std::vector<Cell> Cells;  // row after row
  int CursorX;              // 0-based, as tmux reports it
  int CursorY;
  bool CursorVisible;
};

// Col and Row 1-based; a blank default cell outside the screen.
Cell CellAt(const Screen& S, int Col, int Row);
// Row 1-based as UTF-8, trailing blanks cut.
std::string RowText(const Screen& S, int Row);
// Row 1-based as code page 437 bytes, all Width of them.
std::string RowCp437(const Screen& S, int Row);
bool ScreenContains(const Screen& S, const std::string& Utf8Text);
// Every row with its number, and the cursor: for failure messages.
std::string DumpScreen(const Screen& S);

struct SessionOptions {
  std::string Dir;               // working directory; empty: a fresh one, removed at the end
  std::vector<std::string> Env;  // extra NAME=value for the pane (COLORTERM is unset otherwise)
  int Cols = PaneCols;
  int Rows = PaneRows;
  bool PublicDir = false;   // the fresh directory open to every user (for permission tests)
  bool StatusLine = false;  // tmux's status line on, as tmux starts by default
};

struct Session {
  std::string Socket;  // tmux -S path, in a directory of its own
  std::string Dir;     // the pane's working directory
  bool OwnDir = false;
  bool Running = false;
  int ServerPid = 0;
  std::string SocketPath;        // the server's socket, removed with it
  std::vector<std::string> Env;  // the tmux server's whole environment
};

// The program under test, and a command line that runs it (shell-quoted).
std::string ProgramPath();
std::string ProgramCommand();
std::string ShellQuote(const std::string& S);
// A command line that runs Command, a program and its shell-quoted arguments
// (no shell syntax), as nobody:nogroup without groups.
std::string AsNobody(const std::string& Command);
// A command line that writes the pid of the process that runs CommandLine to
// the file PidFile (relative to the working directory), then execs it.
std::string WithPidFile(const std::string& CommandLine, const std::string& PidFile);

// A new tmux server with one 80 x 25 session whose pane runs CommandLine (by
// sh -c) in the given directory and environment.
bool StartSession(Session& S, const std::string& CommandLine, const SessionOptions& O = {});
// The same with the program itself as the pane's command.
bool StartProgram(Session& S, const SessionOptions& O = {});
// Writes Script to run.sh in the working directory and runs it with sh.
bool StartScript(Session& S, const std::string& Script, const SessionOptions& O = {});
// Kills the server, removes its socket and a directory the session made.
// Safe to repeat.
void StopSession(Session& S);

// tmux key names ("Enter", "Escape", "C-c", "F1", "Up", "BSpace", ...).
bool SendKeys(Session& S, std::initializer_list<const char*> Keys);
// Text typed as it stands.
bool SendText(Session& S, const std::string& Text);
// The same with each '\n' as the Enter key (tmux types '\n' as a line feed;
// the program's Enter is a carriage return).
bool TypeKeys(Session& S, const std::string& Keys);
bool Resize(Session& S, int Cols, int Rows);
// The window split: a new pane of OtherRows below, running a shell that
// waits, and the program's pane, still the one the other calls address,
// keeps the rows left (less one for the border).
bool SplitPane(Session& S, int OtherRows);
bool KillPane(Session& S);
// From now on every byte the pane's program writes is appended to File (in
// the working directory), as the terminal received it.
bool RecordOutput(Session& S, const std::string& File);

bool Capture(Session& S, Screen& Out);
// Poll until the screen contains Text or Pred holds; on a time-out a test
// failure is added with the screen dumped. Out gets the last screen.
bool WaitForText(Session& S, const std::string& Text, Screen* Out = nullptr,
                 int TimeoutMs = DefaultTimeoutMs);
bool WaitUntil(Session& S, const std::function<bool(const Screen&)>& Pred, Screen* Out = nullptr,
               int TimeoutMs = DefaultTimeoutMs, const std::string& What = "condition");
// Until the pane's command has ended: Code is its exit status, or 128 + the
// signal that killed it.
bool WaitForExit(Session& S, int& Code, int TimeoutMs = DefaultTimeoutMs);

// Files in the session's working directory.
std::string DirFile(const Session& S, const std::string& Name);
bool ReadFile(const std::string& Path, std::string& Text);
bool FileExists(const std::string& Path);
// Until the file exists and is not empty; its text without a trailing newline.
bool WaitForFile(const std::string& Path, std::string& Text, int TimeoutMs = DefaultTimeoutMs);
// Sends Signal to the process whose pid the session's script wrote to the
// file PidFile (see WithPidFile), once the file is there.
bool SignalProgram(Session& S, int Signal, const std::string& PidFile = "pid");
// True once the process is gone (or a zombie nobody reaps).
bool WaitForProcessGone(int Pid, int TimeoutMs = DefaultTimeoutMs);

// A tmux client attached to the session on a pty of the test's own, the
// user's terminal: an xterm (with bce) of Cols x Rows, whose output plays on
// Model. The session's window takes the client's size, less the status line.
struct Client {
  int Pid = -1;
  int Master = -1;
  termmodel::TermModel Model{};
  bool ModelOpen = false;
};
bool AttachClient(const Session& S, int Cols, int Rows, Client& C);
// Plays the client's output until Pred holds of the model or it has been
// quiet past the deadline; false then (no failure added).
bool ClientShows(Client& C, const std::function<bool(const termmodel::TermModel&)>& Pred,
                 int TimeoutMs = DefaultTimeoutMs);
void DetachClient(Client& C);

// Runs Argv outside tmux in Dir. StdinFd and StdoutFd, when not -1, become its
// standard input and output (a pty, /dev/null); standard output is collected
// otherwise, standard error always. Code as WaitForExit.
struct Spawned {
  int Code = -1;
  std::string Stdout;
  std::string Stderr;
};
bool RunCommand(const std::vector<std::string>& Argv, const std::string& Dir, Spawned& Result,
                int StdinFd = -1, int StdoutFd = -1, int TimeoutMs = DefaultTimeoutMs);

// A pty of the test's own, both ends open, for RunCommand to hand the program.
bool OpenPty(int& Master, int& Slave);
// The settings a program may change and must give back: flags and control characters.
bool SameModes(const termios& A, const termios& B);
// A program refused the pty: its settings are still Before's and not a
// byte reached it.
::testing::AssertionResult TerminalUntouched(int Master, int Slave, const termios& Before);

}  // namespace e2e
