/*
 * Runs a terminal inside a private virtual X display, types into it with xdotool, and reads back
 * its screen as printed text or as pixels. StartXterm and StartOtherTerminal fill an XtermSession
 * by way of StartDisplay, and the typing and reading calls work from the display number, directory
 * and window id kept there. Text comes from a print file that grows with each print, so the
 * session remembers how far it has been read; pixels come from Xvfb's frame buffer file. The
 * waiting functions repeat one such reading until a predicate holds or time runs out. StopXterm
 * ends the session, and an exit handler ends processes that are still listed.
 */
#include "tests/e2e/xterm_harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/render.h"
#include "tests/e2e/tmux_harness.h"
#include "tests/support/tempdir.h"

namespace e2e {

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int PollMs = 20;
constexpr int PrintTimeoutMs = 5000;
constexpr int KeyDelayMs = 5;  // between keys, as xdotool types them

// Milliseconds on the steady clock, so that setting the system's time cannot stretch or cut a
// deadline. Only differences between two calls mean anything.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Processes still running, ended at process exit if a test could not.
std::vector<int> LivePids;

// Asks the process to end, polls for two seconds, then kills it. It also reaps the child, so no
// zombie is left, and takes the pid off LivePids.
void EndProcess(int Pid) {
  // A pid of 0 or -1 stands for a process that never started. Passed on to kill, those values
  // would signal this process's own group or every process it may signal.
  if (Pid <= 0) return;
  kill(Pid, SIGTERM);
  std::int64_t Deadline = NowMs() + 2000;
  for (;;) {
    int Status = 0;
    pid_t W = waitpid(Pid, &Status, WNOHANG);
    // waitpid gives 0 while the child still runs. ECHILD means there is no such child left to wait
    // for, which counts as ended too.
    if (W == Pid || (W < 0 && errno == ECHILD)) break;
    if (NowMs() > Deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      break;
    }
    SleepMs(5);
  }
  for (std::size_t I = 0; I < LivePids.size(); ++I) {
    if (LivePids[I] == Pid) {
      LivePids.erase(LivePids.begin() + static_cast<long>(I));
      break;
    }
  }
}

// Takes the newest first, so a terminal goes before the Xvfb it draws on. The loop ends only
// because EndProcess removes each pid it is given, and that holds as StartBackground lists none
// but pids of started processes.
void EndLeftProcesses() {
  while (!LivePids.empty()) EndProcess(LivePids.back());
}

// Starts Argv in the background with exactly the environment Env; its
// standard output and error go to LogFile. ExtraFd, when not -1, becomes
// its file descriptor 3.
int StartBackground(const std::vector<std::string>& Argv, const std::vector<std::string>& Env,
                    const std::string& LogFile, int ExtraFd = -1) {
  static bool CleanupRegistered = false;
  if (!CleanupRegistered) {
    // Registered at the first start rather than earlier: exit handlers run in reverse order, so
    // this one still finds LivePids alive, whose destructor was registered before it.
    std::atexit(EndLeftProcesses);
    CleanupRegistered = true;
  }
  posix_spawn_file_actions_t Fa;
  posix_spawn_file_actions_init(&Fa);
  posix_spawn_file_actions_addopen(&Fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Fa, 1, LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the opening of descriptor 1, as the actions run in the order they were added and
  // this one copies the log file onto standard error.
  posix_spawn_file_actions_adddup2(&Fa, 1, 2);
  if (ExtraFd >= 0) posix_spawn_file_actions_adddup2(&Fa, ExtraFd, 3);
  std::vector<char*> Args;
  // The pointers refer into the caller's strings, which outlive the spawn call. posix_spawnp wants
  // non-const pointers and a null at the end of both arrays.
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  std::vector<char*> Envp;
  for (const std::string& E : Env) Envp.push_back(const_cast<char*>(E.c_str()));
  Envp.push_back(nullptr);
  pid_t Pid = -1;
  // The program is looked up on this process's own PATH; the PATH in Env matters only to the
  // program once it runs. Failure comes back as the return value, not in errno.
  int Rc = posix_spawnp(&Pid, Args[0], &Fa, nullptr, Args.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Fa);
  if (Rc != 0) return -1;
  LivePids.push_back(Pid);
  return Pid;
}

// Callback for nftw in StopXterm. remove takes files and empty directories alike, and a non-zero
// result stops the walk.
int RemoveEntry(const char* Path, const struct stat*, int, FTW*) {
  return remove(Path);
}

// Name goes into the shell's command line unquoted, so it has to be a plain program name or path.
bool OnPath(const std::string& Name) {
  Spawned R;
  return RunCommand({"sh", "-c", "command -v " + Name}, "", R) && R.Code == 0;
}

std::string DisplayName(const XtermSession& S) {
  return ":" + std::to_string(S.Display);
}

// Runs one xdotool command against the session's display, set through env so that this process's
// own DISPLAY stays as it is. A failure is reported here, so callers only pass the false on. Out
// is written on success only.
bool Xdotool(XtermSession& S, const std::vector<std::string>& Args, std::string* Out = nullptr) {
  std::vector<std::string> Argv = {"env", "DISPLAY=" + DisplayName(S), "xdotool"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  Spawned R;
  if (!RunCommand(Argv, S.Dir, R) || R.Code != 0) {
    ADD_FAILURE() << "xdotool " << (Args.empty() ? "" : Args[0]) << " failed: " << R.Stderr;
    return false;
  }
  if (Out != nullptr) *Out = R.Stdout;
  return true;
}

std::string LogTail(const XtermSession& S, const std::string& Name) {
  std::string Text;
  ReadFile(S.Dir + "/" + Name, Text);
  return Text.size() > 2000 ? Text.substr(Text.size() - 2000) : Text;
}

// Letters the tests type that the server's US keymap lacks get keys of
// their own for the whole session. Left to xdotool, such a letter is mapped
// for the one key press and unmapped at once, and a terminal that reads the
// keymap again only after that finds nothing there: under load the letter
// was lost now and then.
bool BindTypedLetters(XtermSession& S) {
  Spawned R;
  if (!RunCommand({"env", "DISPLAY=" + DisplayName(S), "xmodmap", "-e", "keycode any = eacute"},
                  S.Dir, R) ||
      R.Code != 0) {
    ADD_FAILURE() << "xmodmap could not bind eacute: " << R.Stderr;
    return false;
  }
  return true;
}

// Xvfb picks a free display itself and names it on the pipe once it
// accepts clients.
bool StartXvfb(XtermSession& S) {
  int Pipe[2];
  // Close-on-exec keeps the pipe's ends from leaking into spawned programs; Xvfb gets the write
  // end through the copy StartBackground makes as descriptor 3.
  if (pipe2(Pipe, O_CLOEXEC) != 0) return false;
  // -fbdir puts the frame buffer into the file Snapshot reads. -noreset matters because an X
  // server otherwise resets when its last client leaves, which would undo the key bound by xmodmap
  // as soon as xmodmap exits.
  S.XvfbPid = StartBackground({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-fbdir",
                               S.Dir, "-nolisten", "tcp", "-noreset"},
                              {"PATH=/usr/local/bin:/usr/bin:/bin"}, S.Dir + "/xvfb.log", Pipe[1]);
  // This process has to drop its write end: with it open, the read below would never see end of
  // file if Xvfb died, and the loop would sit out the whole time-out.
  close(Pipe[1]);
  std::string Number;
  std::int64_t Deadline = NowMs() + StartTimeoutMs;
  pollfd P = {Pipe[0], POLLIN, 0};
  // The number may arrive in pieces, so only the newline shows that it is complete: "1" and then
  // "2\n" make display 12. The time left is worked out anew for each poll, which keeps one
  // deadline over all the reads.
  while (S.XvfbPid > 0 && Number.find('\n') == std::string::npos) {
    int Left = static_cast<int>(Deadline - NowMs());
    if (Left <= 0 || poll(&P, 1, Left) <= 0) break;
    char Buf[32];
    ssize_t N = read(Pipe[0], Buf, sizeof Buf);
    if (N <= 0) break;
    Number.append(Buf, static_cast<std::size_t>(N));
  }
  close(Pipe[0]);
  if (Number.find('\n') == std::string::npos) {
    ADD_FAILURE() << "Xvfb did not start:\n" << LogTail(S, "xvfb.log");
    return false;
  }
  S.Display = std::atoi(Number.c_str());
  return BindTypedLetters(S);
}

// Eight bytes are just enough for '#', six digits and the closing null; the mask keeps a larger
// value from needing more digits. 0x203040 gives "#203040".
std::string Hex(unsigned Rgb) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "#%06X", Rgb & 0xFFFFFF);
  return Text;
}

std::vector<std::string> XtermArgs(const XtermSession& S, const std::string& CommandLine,
                                   const XtermOptions& O) {
  std::vector<std::string> Res = {
      // Print-screen: the visible screen with colours, to a file, a form feed
      // after each page to tell where one print ends.
      "printerCommand: cat >> " + ShellQuote(S.Dir + "/print.out"),
      "printAttributes: 2",
      "printerFormFeed: true",
      "printerNewLine: true",
      "VT100.translations: #override <Key>Print: print()",
      // A steady cursor, so that a snapshot shows its shape.
      "cursorBlink: never",
      "background: " + Hex(DefaultBackgroundRgb),
      "foreground: " + Hex(DefaultForegroundRgb),
      "cursorColor: " + Hex(CursorRgb),
  };
  // xterm counts its colours in ANSI order and VgaRgb is in PC order, so the table is searched
  // backwards for the PC colour. For ANSI 12 the search looks for the entry holding 4 and then
  // takes the bright colour 8 places further on. AnsiOfPc must hold each of 0 to 7, or the search
  // would not stop.
  for (int Ansi = 0; Ansi < 16; ++Ansi) {
    int Pc = 0;
    while (platform::AnsiOfPc[Pc] != Ansi % 8) ++Pc;
    Res.push_back("color" + std::to_string(Ansi) + ": " +
                  Hex(platform::VgaRgb[Pc + (Ansi >= 8 ? 8 : 0)]));
  }
  // The server's own font: there on any machine, one size of cell.
  const std::string Geometry = O.DefaultGeometry ? "+0+0"
                               : O.Cols > 0 && O.Rows > 0
                                   ? std::to_string(O.Cols) + "x" + std::to_string(O.Rows) + "+0+0"
                                   : "80x25+0+0";
  // No borders and no scroll bar, at the display's top left corner: the window is then an exact
  // multiple of the cell size, which FindWindow checks, and its first cell starts at pixel 0, 0,
  // which Snapshot counts on.
  std::vector<std::string> Argv = {"xterm", "-geometry", Geometry, "-bw", "0",
                                   "-b",    "0",         "+sb",    "-fn", "fixed"};
  Argv.insert(Argv.end(), O.Args.begin(), O.Args.end());
  for (const std::string& R : Res) {
    Argv.push_back("-xrm");
    Argv.push_back("XTerm*" + R);
  }
  // Has to come last, since xterm takes everything after -e as the command to run.
  Argv.insert(Argv.end(), {"-e", "sh", "-c", "cd " + ShellQuote(S.Dir) + " && " + CommandLine});
  return Argv;
}

// The window, its size in cells, and the keyboard's focus on it.
bool FindWindow(XtermSession& S) {
  std::string Out;
  std::int64_t Deadline = NowMs() + StartTimeoutMs;
  for (;;) {
    Spawned R;
    if (RunCommand({"env", "DISPLAY=" + DisplayName(S), "xdotool", "search", "--onlyvisible",
                    "--class", "XTerm"},
                   S.Dir, R) &&
        R.Code == 0 && !R.Stdout.empty()) {
      Out = R.Stdout;
      break;
    }
    if (NowMs() > Deadline) {
      ADD_FAILURE() << "no xterm window appeared:\n" << LogTail(S, "xterm.log");
      return false;
    }
    SleepMs(20);
  }
  // The search prints one id a line; the first is the session's window.
  S.Window = Out.substr(0, Out.find('\n'));
  std::string Geometry;
  if (!Xdotool(S, {"getwindowgeometry", "--shell", S.Window}, &Geometry)) return false;
  int Width = 0, Height = 0;
  std::istringstream In(Geometry);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("WIDTH=", 0) == 0) Width = std::atoi(Line.c_str() + 6);
    if (Line.rfind("HEIGHT=", 0) == 0) Height = std::atoi(Line.c_str() + 7);
  }
  // A window of 480 x 325 pixels for 80 x 25 cells gives cells of 6 x 13. A remainder means that
  // the window is not the size asked for, and every later cell position in a snapshot would be
  // off.
  S.CellWidth = Width / S.Cols;
  S.CellHeight = Height / S.Rows;
  if (S.CellWidth <= 0 || S.CellHeight <= 0 || Width % S.Cols != 0 || Height % S.Rows != 0) {
    ADD_FAILURE() << "xterm window of " << Width << " x " << Height << " pixels is not " << S.Cols
                  << " x " << S.Rows << " cells";
    return false;
  }
  // Keys are sent without naming a window, so they go to whichever has the focus.
  return Xdotool(S, {"windowfocus", "--sync", S.Window});
}

// Reads four bytes, the most significant first: 00 00 01 02 gives 258. The cast through unsigned
// char keeps bytes from 0x80 up from being sign-extended. At + 3 must lie inside D.
std::uint32_t Big32(const std::string& D, std::size_t At) {
  auto B = [&](std::size_t I) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(D[I]));
  };
  return B(At) << 24 | B(At + 1) << 16 | B(At + 2) << 8 | B(At + 3);
}

unsigned PixelAt(const Pixels& P, int X, int Y) {
  return P.Rgb[static_cast<std::size_t>(Y) * P.Width + X];
}

// The number of zero bits below the mask's lowest set bit, the shift that brings a colour down to
// bit 0: 0xFF00 gives 8. An empty mask gives 0.
int LowBit(std::uint32_t Mask) {
  int N = 0;
  while (Mask != 0 && (Mask & 1) == 0) {
    Mask >>= 1;
    ++N;
  }
  return N;
}

// What every X terminal of the tests needs first: the tools, a scratch
// directory, Xvfb, and the environment the terminal starts in.
bool StartDisplay(XtermSession& S, const std::string& Terminal, std::vector<std::string>& Env) {
  for (const std::string& Tool :
       {std::string("Xvfb"), std::string("xdotool"), std::string("xmodmap"), Terminal}) {
    if (!OnPath(Tool)) {
      ADD_FAILURE() << Tool << " is not installed (scripts/setup.sh installs it)";
      return false;
    }
  }
  S.Dir = testsupport::MakeTempDir("nlk-xterm");
  if (S.Dir.empty()) {
    ADD_FAILURE() << "cannot make a working directory: " << std::strerror(errno);
    return false;
  }
  if (!StartXvfb(S)) return false;
  const char* Path = std::getenv("PATH");
  Env = {"DISPLAY=" + DisplayName(S),
         std::string("PATH=") + (Path != nullptr ? Path : "/usr/local/bin:/usr/bin:/bin"),
         "HOME=" + S.Dir, "LANG=C.UTF-8", "SHELL=/bin/sh"};
  return true;
}

}  // namespace

bool StartXterm(XtermSession& S, const std::string& CommandLine, const XtermOptions& O) {
  S = XtermSession{};
  const bool Sized = !O.DefaultGeometry && O.Cols > 0 && O.Rows > 0;
  // These must agree with the geometry XtermArgs passes to xterm, as FindWindow divides the window
  // by them. Cols and Rows count only when both are above 0; DefaultGeometry wins over them.
  S.Cols = Sized ? O.Cols : PaneCols;
  S.Rows = O.DefaultGeometry ? 24 : Sized ? O.Rows : PaneRows;
  std::vector<std::string> Env;
  if (!StartDisplay(S, "xterm", Env)) return false;
  for (const std::string& E : O.Env) {
    // Name keeps its '=', so LANG= does not also match LANGUAGE=. For "LANG=" the old entry goes
    // and nothing is added, which leaves the variable unset; "LANG=C" replaces it.
    const std::string Name = E.substr(0, E.find('=') + 1);
    std::erase_if(Env, [&](const std::string& V) { return V.rfind(Name, 0) == 0; });
    if (E.size() > Name.size()) Env.push_back(E);
  }
  S.XtermPid = StartBackground(XtermArgs(S, CommandLine, O), Env, S.Dir + "/xterm.log");
  if (S.XtermPid <= 0) {
    ADD_FAILURE() << "cannot start xterm";
    return false;
  }
  return FindWindow(S);
}

// Argv must not be empty: its first element is the program looked for and named in failures. The
// cell size is left at 0 and Cols and Rows at their defaults, so a test that wants pixels sets
// them itself before its first Snapshot.
bool StartOtherTerminal(XtermSession& S, const std::vector<std::string>& Argv,
                        const std::string& WindowClass, const std::string& CommandLine) {
  S = XtermSession{};
  std::vector<std::string> Env;
  if (!StartDisplay(S, Argv[0], Env)) return false;
  std::vector<std::string> Full = Argv;
  Full.insert(Full.end(), {"sh", "-c", "cd " + ShellQuote(S.Dir) + " && " + CommandLine});
  S.XtermPid = StartBackground(Full, Env, S.Dir + "/xterm.log");
  if (S.XtermPid <= 0) {
    ADD_FAILURE() << "cannot start " << Argv[0];
    return false;
  }
  std::int64_t Deadline = NowMs() + StartTimeoutMs;
  for (;;) {
    Spawned R;
    if (RunCommand({"env", "DISPLAY=" + DisplayName(S), "xdotool", "search", "--onlyvisible",
                    "--class", WindowClass},
                   S.Dir, R) &&
        R.Code == 0 && !R.Stdout.empty()) {
      S.Window = R.Stdout.substr(0, R.Stdout.find('\n'));
      return Xdotool(S, {"windowfocus", "--sync", S.Window});
    }
    if (NowMs() > Deadline) {
      ADD_FAILURE() << "no " << Argv[0] << " window appeared:\n" << LogTail(S, "xterm.log");
      return false;
    }
    SleepMs(20);
  }
}

bool StartXtermProgram(XtermSession& S) {
  return StartXterm(S, "exec " + ProgramCommand());
}

// Can be called after a start that failed halfway, or twice: pids and directory are cleared as
// they go, and empty ones are skipped. The directory goes last because both processes keep files
// in it.
void StopXterm(XtermSession& S) {
  EndProcess(S.XtermPid);
  S.XtermPid = 0;
  EndProcess(S.XvfbPid);
  S.XvfbPid = 0;
  if (!S.Dir.empty()) {
    // FTW_DEPTH visits a directory's contents before the directory, which remove needs; FTW_PHYS
    // removes symbolic links themselves instead of following them.
    nftw(S.Dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    S.Dir.clear();
  }
}

bool XKeys(XtermSession& S, const std::vector<std::string>& Keys) {
  std::vector<std::string> Args = {"key", "--delay", std::to_string(KeyDelayMs)};
  Args.insert(Args.end(), Keys.begin(), Keys.end());
  return Xdotool(S, Args);
}

bool XKeys(XtermSession& S, std::initializer_list<const char*> Keys) {
  return XKeys(S, std::vector<std::string>(Keys.begin(), Keys.end()));
}

// Turns the whole text into key names before sending any, so a character without a name fails with
// nothing typed. "Hi.\n" becomes H, i, period, Return; a letter or digit is its own key name.
// Empty text succeeds without running xdotool.
bool XText(XtermSession& S, const std::string& Text) {
  // As keys, so that one xdotool run types the lot, line ends included.
  static const struct {
    char Ch;
    const char* Keysym;
  } Named[] = {{' ', "space"},     {'\n', "Return"},   {'-', "minus"},       {'.', "period"},
               {'/', "slash"},     {':', "colon"},     {'\'', "apostrophe"}, {',', "comma"},
               {'(', "parenleft"}, {')', "parenright"}};
  std::vector<std::string> Keys;
  for (char C : Text) {
    if (std::isalnum(static_cast<unsigned char>(C))) {
      Keys.emplace_back(1, C);
      continue;
    }
    const char* Keysym = nullptr;
    for (const auto& N : Named) {
      if (N.Ch == C) Keysym = N.Keysym;
    }
    if (Keysym == nullptr) {
      ADD_FAILURE() << "no key for '" << C << "' in XText";
      return false;
    }
    Keys.emplace_back(Keysym);
  }
  return Keys.empty() || XKeys(S, Keys);
}

// Presses the Print key, which XtermArgs binds to xterm's print action, then waits for a whole
// page in the print file. It therefore works only in an xterm started by StartXterm.
bool PrintScreen(XtermSession& S, std::string& Rows) {
  if (!XKeys(S, {"Print"})) return false;
  std::string Text;
  std::int64_t Deadline = NowMs() + PrintTimeoutMs;
  std::size_t End = std::string::npos;
  for (;;) {
    if (ReadFile(S.Dir + "/print.out", Text) && Text.size() > S.Printed) {
      // The file is only ever appended to, so the search starts behind the pages already read. A
      // page without its form feed is still being written and is waited for.
      End = Text.find('\f', S.Printed);
      if (End != std::string::npos) break;
    }
    if (NowMs() > Deadline) {
      ADD_FAILURE() << "xterm printed no screen:\n" << LogTail(S, "xterm.log");
      return false;
    }
    SleepMs(10);
  }
  // Rows as xterm prints them: a line-size mark (ESC # 5), the cells, CR LF.
  Rows.clear();
  for (std::size_t I = S.Printed; I < End; ++I) {
    if (Text.compare(I, 3, "\x1b#5") == 0) {
      // Skips two bytes here and the third by the loop's own step, so "\x1b#5AB\r\n" leaves
      // "AB\n".
      I += 2;
    } else if (Text[I] != '\r') {
      Rows += Text[I];
    }
  }
  // The next page starts right behind this form feed: one found at byte 900 makes the next search
  // begin at 901.
  S.Printed = End + 1;
  return true;
}

bool Snapshot(XtermSession& S, Pixels& Out) {
  std::string D;
  // The header words read below end at byte 80, so this minimum covers them all.
  if (!ReadFile(S.Dir + "/Xvfb_screen0", D) || D.size() < 100) {
    ADD_FAILURE() << "no frame buffer file from Xvfb";
    return false;
  }
  // XWD: a header of 32-bit words, most significant byte first, a colour map
  // of 12-byte entries, then the pixels.
  std::uint32_t HeaderSize = Big32(D, 0);
  std::uint32_t Width = Big32(D, 16), Height = Big32(D, 20);
  std::uint32_t ByteOrder = Big32(D, 28);
  std::uint32_t BitsPerPixel = Big32(D, 44), BytesPerLine = Big32(D, 48);
  std::uint32_t Masks[3] = {Big32(D, 56), Big32(D, 60), Big32(D, 64)};
  std::uint32_t ColourCount = Big32(D, 76);
  // With a header of 160 bytes and 256 colours the pixels would start at 160 + 256 * 12 = 3232.
  std::size_t Data = HeaderSize + static_cast<std::size_t>(ColourCount) * 12;
  if (BitsPerPixel != 32 || Data + static_cast<std::size_t>(BytesPerLine) * Height > D.size()) {
    ADD_FAILURE() << "frame buffer of " << BitsPerPixel << " bits per pixel, not 32";
    return false;
  }
  Out.CellWidth = S.CellWidth;
  Out.CellHeight = S.CellHeight;
  // Only the window's own area is copied, taken from the display's top left corner, not the whole
  // display.
  Out.Width = S.CellWidth * S.Cols;
  Out.Height = S.CellHeight * S.Rows;
  if (static_cast<std::uint32_t>(Out.Width) > Width ||
      static_cast<std::uint32_t>(Out.Height) > Height) {
    ADD_FAILURE() << "display smaller than the xterm window";
    return false;
  }
  Out.Rgb.assign(static_cast<std::size_t>(Out.Width) * Out.Height, 0);
  for (int Y = 0; Y < Out.Height; ++Y) {
    for (int X = 0; X < Out.Width; ++X) {
      // Lines are stepped by BytesPerLine, as a line in the file may be longer than its visible
      // pixels.
      std::size_t At = Data + static_cast<std::size_t>(Y) * BytesPerLine + 4 * X;
      std::uint32_t V = 0;
      for (int B = 0; B < 4; ++B) {
        auto Byte = static_cast<std::uint32_t>(static_cast<unsigned char>(D[At + B]));
        // Byte order 0 has the least significant byte first. The value is put together byte by
        // byte, so the result does not depend on this machine's own order.
        V |= ByteOrder == 0 ? Byte << (8 * B) : Byte << (8 * (3 - B));
      }
      unsigned Rgb = 0;
      // The masks come in the order red, green, blue, and each pass moves the earlier colours up
      // by eight bits. With the usual masks a value of 0x00FF8000 yields FF, 80 and 00, so
      // 0xFF8000.
      for (std::uint32_t M : Masks) Rgb = Rgb << 8 | (((V & M) >> LowBit(M)) & 0xFF);
      Out.Rgb[static_cast<std::size_t>(Y) * Out.Width + X] = Rgb;
    }
  }
  return true;
}

// The cell must lie inside the snapshot, as PixelAt checks no bounds.
void CountInCell(const Pixels& P, int Col, int Row, unsigned Rgb, int& All, int& Low) {
  All = Low = 0;
  for (int Y = 0; Y < P.CellHeight; ++Y) {
    for (int X = 0; X < P.CellWidth; ++X) {
      if (PixelAt(P, (Col - 1) * P.CellWidth + X, (Row - 1) * P.CellHeight + Y) != Rgb) continue;
      ++All;
      // Multiplied out to avoid rounding a third: in a cell 13 pixels high, rows 9 to 12 count as
      // low, since 3 * 9 = 27 reaches 26 and 3 * 8 = 24 does not.
      if (3 * Y >= 2 * P.CellHeight) ++Low;
    }
  }
}

// Feeds one print to a fresh model of the window's size, so nothing carries over from an earlier
// print. The unknown sequence is fetched before the model is closed. Out is already filled when
// such a sequence makes the call fail.
bool ReadXterm(XtermSession& S, termmodel::ModelScreen& Out) {
  std::string Rows;
  if (!PrintScreen(S, Rows)) return false;
  termmodel::TermModel M{};
  termmodel::OpenModel(M, S.Cols, S.Rows);
  termmodel::FeedRows(M, Rows);
  termmodel::ReadScreen(M, Out);
  std::string Unknown = termmodel::FirstUnknown(M);
  termmodel::CloseModel(M);
  if (!Unknown.empty()) {
    ADD_FAILURE() << "xterm's print holds a sequence the model does not know: " << Unknown;
    return false;
  }
  return true;
}

// Pred is tried before the clock, so at least one screen is judged and one that fits after the
// deadline still passes. A print that fails ends the wait at once, with Out untouched, since
// ReadXterm has already reported it.
bool WaitForXterm(XtermSession& S, const std::function<bool(const termmodel::ModelScreen&)>& Pred,
                  termmodel::ModelScreen* Out, const std::string& What) {
  termmodel::ModelScreen Last{};
  bool Have = false;
  std::int64_t Deadline = NowMs() + DefaultTimeoutMs;
  for (;;) {
    termmodel::ModelScreen Now{};
    if (!ReadXterm(S, Now)) return false;
    Last = Now;
    Have = true;
    if (Pred(Now)) break;
    if (NowMs() > Deadline) {
      std::ostringstream Dump;
      for (int Row = 0; Row < Last.Rows; ++Row) {
        char Num[16];
        std::snprintf(Num, sizeof Num, "%2d|", Row + 1);
        Dump << Num << termmodel::RowText(Last, Row) << "\n";
      }
      ADD_FAILURE() << "timed out waiting in xterm for " << What << "\n"
                    << (Have ? Dump.str() : std::string("(nothing printed)\n"));
      if (Out != nullptr) *Out = Last;
      return false;
    }
    SleepMs(PollMs);
  }
  if (Out != nullptr) *Out = Last;
  return true;
}

// Works as WaitForXterm does, on snapshots. Xvfb goes on drawing while its file is read, so one
// snapshot may show a half-drawn screen; Pred should hold only for the finished one. Why is called
// only on a time-out, and only if it was given.
bool WaitForPixels(XtermSession& S, const std::function<bool(const Pixels&)>& Pred, Pixels* Out,
                   const std::string& What, const std::function<std::string(const Pixels&)>& Why) {
  std::int64_t Deadline = NowMs() + DefaultTimeoutMs;
  Pixels Now;
  for (;;) {
    if (!Snapshot(S, Now)) return false;
    if (Pred(Now)) break;
    if (NowMs() > Deadline) {
      ADD_FAILURE() << "timed out waiting in xterm's pixels for " << What
                    << (Why ? ": " + Why(Now) : std::string());
      if (Out != nullptr) *Out = Now;
      return false;
    }
    SleepMs(PollMs);
  }
  if (Out != nullptr) *Out = Now;
  return true;
}

}  // namespace e2e
