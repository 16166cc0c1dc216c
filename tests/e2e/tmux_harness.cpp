/*
 * Runs programs for the end-to-end tests inside private tmux servers, types into them and reads
 * back what they draw. A session is first prepared (socket, directory, environment), then
 * launched, and from then on it is driven through short tmux commands that all go through Tmux and
 * Spawn. Screens come from capture-pane, are played through the terminal model and become a grid
 * of cells that the waiting functions poll until a predicate holds or a deadline passes. Launched
 * servers are also kept in LiveServers, so that those a test leaves behind are killed at process
 * exit. Plain commands, bare pseudo-terminals and real tmux clients are handled beside the
 * sessions.
 */
#include "tests/e2e/tmux_harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/readfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/vterm_screen.h"

namespace e2e {

namespace {

constexpr int PollMs = 15;
constexpr const char* Target = "t";  // the one session of each server

// Deadlines here are built on the steady clock, so a change of the system time neither shortens
// nor prolongs a wait.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Folds a wait status into one number the way a shell does: an exit with 3 gives 3, a death by
// SIGTERM (15) gives 128 + 15 = 143.
int StatusCode(int Status) {
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
  return -1;
}

// Reads everything from the two pipes until both close or the deadline passes.
void Drain(int OutFd, int ErrFd, std::string& Out, std::string& Err, std::int64_t Deadline) {
  // A descriptor of -1 is skipped by poll. That serves both a pipe that was never made and, below,
  // one that has reached its end.
  pollfd P[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
  std::string* Dest[2] = {&Out, &Err};
  // Counts the pipes still to be read. The loop ends at zero, since poll on two skipped
  // descriptors would just sleep until the deadline.
  int Open = (OutFd >= 0) + (ErrFd >= 0);
  while (Open > 0) {
    int Left = static_cast<int>(Deadline - NowMs());
    if (Left <= 0) break;
    int R = poll(P, 2, Left);
    if (R < 0 && errno == EINTR) continue;
    if (R <= 0) break;
    for (int I = 0; I < 2; ++I) {
      // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // is what then returns 0 and retires it.
      if (P[I].fd < 0 || P[I].revents == 0) continue;
      char Buf[4096];
      ssize_t N = read(P[I].fd, Buf, sizeof Buf);
      if (N > 0) {
        Dest[I]->append(Buf, static_cast<std::size_t>(N));
      } else if (N == 0 || errno != EINTR) {
        P[I].fd = -1;
        --Open;
      }
    }
  }
}

// Spawns Argv with the given environment (null: this process's), waits for it.
bool Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>* Env,
           const std::string& Dir, int StdinFd, int StdoutFd, Spawned& Result, int TimeoutMs) {
  // Clears what an earlier run left, because Drain appends to the strings.
  Result = Spawned{};
  int OutPipe[2] = {-1, -1};
  int ErrPipe[2];
  // Close-on-exec keeps these pipe ends out of the child; the dup2 actions below give it copies
  // without that flag. With a StdoutFd from the caller no output pipe is made, and Result.Stdout
  // stays empty.
  if (StdoutFd < 0 && pipe2(OutPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(ErrPipe, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t Fa;
  posix_spawn_file_actions_init(&Fa);
  if (StdinFd >= 0) posix_spawn_file_actions_adddup2(&Fa, StdinFd, 0);
  posix_spawn_file_actions_adddup2(&Fa, StdoutFd >= 0 ? StdoutFd : OutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&Fa, ErrPipe[1], 2);
  if (!Dir.empty()) posix_spawn_file_actions_addchdir_np(&Fa, Dir.c_str());

  std::vector<char*> Args;
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  std::vector<char*> Envp;
  if (Env != nullptr) {
    for (const std::string& E : *Env) Envp.push_back(const_cast<char*>(E.c_str()));
    Envp.push_back(nullptr);
  }
  pid_t Pid = -1;
  int Rc = posix_spawnp(&Pid, Args[0], &Fa, nullptr, Args.data(),
                        Env != nullptr ? Envp.data() : environ);
  posix_spawn_file_actions_destroy(&Fa);
  // The parent must drop its write ends, or the pipes would never reach their end and Drain would
  // run to the deadline.
  if (OutPipe[1] >= 0) close(OutPipe[1]);
  close(ErrPipe[1]);
  if (Rc != 0) {
    if (OutPipe[0] >= 0) close(OutPipe[0]);
    close(ErrPipe[0]);
    return false;
  }
  std::int64_t Deadline = NowMs() + TimeoutMs;
  // Both pipes are emptied before the wait, because a child that fills a pipe nobody reads would
  // block and never exit.
  Drain(OutPipe[0], ErrPipe[0], Result.Stdout, Result.Stderr, Deadline);
  if (OutPipe[0] >= 0) close(OutPipe[0]);
  close(ErrPipe[0]);

  int Status = 0;
  // Closed pipes do not prove that the child has ended, so its status is polled under the same
  // deadline. A child past it is killed and reaped, and the call reports failure without a Code.
  for (;;) {
    pid_t W = waitpid(Pid, &Status, WNOHANG);
    if (W == Pid) break;
    if (W < 0 && errno != EINTR) return false;
    if (NowMs() > Deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      return false;
    }
    SleepMs(2);
  }
  Result.Code = StatusCode(Status);
  return true;
}

// The empty configuration file keeps the user's own tmux settings out. False means that tmux could
// not be run or exited non-zero; in the latter case Out has still been filled.
bool Tmux(Session& S, std::vector<std::string> Args, std::string* Out = nullptr) {
  std::vector<std::string> Argv = {"tmux", "-S", S.Socket, "-f", "/dev/null"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  Spawned R;
  if (!Spawn(Argv, &S.Env, S.Dir, -1, -1, R, DefaultTimeoutMs)) return false;
  if (Out != nullptr) *Out = R.Stdout;
  return R.Code == 0;
}

// A zombie counts as gone, since its parent may never reap it.
bool ProcessGone(int Pid) {
  std::ifstream F("/proc/" + std::to_string(Pid) + "/stat");
  std::string Stat;
  if (!F || !std::getline(F, Stat)) return true;
  // The state letter follows the process name, which stands in parentheses and may itself hold a
  // parenthesis or spaces, so the last one is sought. In "12 (a) b) Z 1" that leads to the Z two
  // characters on.
  std::size_t Paren = Stat.rfind(')');
  return Paren != std::string::npos && Paren + 2 < Stat.size() && Stat[Paren + 2] == 'Z';
}

// tmux's utmp helper can swallow the SIGCHLD of a pane's process: the server
// then never reaps it, never learns its status and never exits. A SIGCHLD of
// our own makes it look again.
void NudgeServer(int ServerPid) {
  if (ServerPid > 0) kill(ServerPid, SIGCHLD);
}

// The socket's own directory (see PrepareSession), once the socket is gone.
void RemoveSocketDir(const std::string& Socket) {
  // Without a slash, or with one only at the start, there is no directory to name. rmdir removes
  // empty directories only, so the socket has to be unlinked first.
  std::size_t Slash = Socket.rfind('/');
  if (Slash != std::string::npos && Slash > 0) rmdir(Socket.substr(0, Slash).c_str());
}

// tmux never removes its socket: once the server is gone, that is ours to do.
void KillServer(const std::string& Socket, int ServerPid, const std::string& SocketPath) {
  // Asks the server to quit, then watches its process for up to two seconds, nudging it on each
  // round in case it waits for a child it has missed, and finally kills it. The result of
  // kill-server is ignored, as the server may have gone already.
  Spawned R;
  Spawn({"tmux", "-S", Socket, "-f", "/dev/null", "kill-server"}, nullptr, "", -1, -1, R, 3000);
  if (ServerPid > 0) {
    std::int64_t Deadline = NowMs() + 2000;
    while (!ProcessGone(ServerPid)) {
      NudgeServer(ServerPid);
      if (NowMs() > Deadline) {
        kill(ServerPid, SIGKILL);
        break;
      }
      SleepMs(5);
    }
  }
  // The path the server reported and the one it was started with may be the same; the second
  // unlink then fails without effect.
  if (!SocketPath.empty()) unlink(SocketPath.c_str());
  unlink(Socket.c_str());
  RemoveSocketDir(Socket);
}

struct LiveServer {
  std::string Socket;
  int Pid;
  std::string SocketPath;
};
// Servers still running, killed at process exit if a test could not.
std::vector<LiveServer> LiveServers;

// Registered with atexit from PrepareSession, after LiveServers has been constructed, so it runs
// before that vector is destroyed.
void KillLeftServers() {
  for (const LiveServer& L : LiveServers) KillServer(L.Socket, L.Pid, L.SocketPath);
  LiveServers.clear();
}

int RemoveEntry(const char* Path, const struct stat*, int, FTW*) {
  return remove(Path);
}

void RemoveTree(const std::string& Dir) {
  // FTW_DEPTH visits a directory's contents before the directory, which remove needs in order to
  // succeed. FTW_PHYS stops the walk from following symbolic links out of the tree, so links are
  // removed and their targets stay.
  nftw(Dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The name ends at the first equals sign: "A=b=c" gives "A". An entry without one is its own name.
std::string EnvName(const std::string& Entry) {
  return Entry.substr(0, Entry.find('='));
}

// Replaces an entry of the same name in place, so that the environment never gains two values for
// one variable from here.
void SetEnv(std::vector<std::string>& Env, const std::string& Entry) {
  for (std::string& E : Env) {
    if (EnvName(E) == EnvName(Entry)) {
      E = Entry;
      return;
    }
  }
  Env.push_back(Entry);
}

// --- reading capture-pane -e ---

Cell BlankCell() {
  // The -1 values mean that no colour of that kind is known: neither the PC colour numbers nor the
  // RGB values.
  return Cell{false, U' ', ' ', -1, -1, -1, -1, false, false, false};
}

// The capture's rows played through the terminal model, and its cells read back.
void ParseCapture(const std::string& Text, Screen& S) {
  termmodel::TermModel M{};
  termmodel::OpenModel(M, S.Width, S.Height);
  termmodel::FeedRows(M, Text);
  S.Cells.assign(static_cast<std::size_t>(S.Width) * S.Height, BlankCell());
  for (int Row = 0; Row < S.Height; ++Row) {
    for (int Col = 0; Col < S.Width; ++Col) {
      termmodel::ModelCell C = termmodel::CellAt(M, Col, Row);
      if (!C.Printed) continue;
      // Only a colour carrying RgbTag has an RGB value, found in its low 24 bits. Others give -1,
      // so a reader can tell black, which is 0, from no RGB colour.
      auto RgbOf = [](int Term) -> long {
        return Term >= 0 && (Term & termmodel::RgbTag) ? Term & 0xFFFFFF : -1;
      };
      auto PcOf = [](int Pc) { return Pc >= 0 ? Pc : -1; };
      S.Cells[static_cast<std::size_t>(Row) * S.Width + Col] =
          Cell{true,   C.Ch,    C.Code,   PcOf(C.Fg), PcOf(C.Bg), RgbOf(C.TermFg), RgbOf(C.TermBg),
               C.Bold, C.Blink, C.Reverse};
    }
  }
  termmodel::CloseModel(M);
}

}  // namespace

// Columns and rows count from 1 here, while the grid is stored row by row from 0: on an 80-column
// screen, column 3 of row 2 is index 1 * 80 + 2 = 82. A position off the screen yields a blank
// cell.
Cell CellAt(const Screen& S, int Col, int Row) {
  if (Col < 1 || Row < 1 || Col > S.Width || Row > S.Height) return BlankCell();
  return S.Cells[static_cast<std::size_t>(Row - 1) * S.Width + (Col - 1)];
}

// Trailing spaces are dropped, so a search for text that ends in spaces fails at the end of a row.
std::string RowText(const Screen& S, int Row) {
  std::string Out;
  for (int Col = 1; Col <= S.Width; ++Col) termmodel::AppendUtf8(Out, CellAt(S, Col, Row).Ch);
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return Out;
}

// One byte for each cell and nothing trimmed, so the byte at index N belongs to column N + 1.
// RowText offers no such mapping, as its characters may take several bytes.
std::string RowCp437(const Screen& S, int Row) {
  std::string Out;
  for (int Col = 1; Col <= S.Width; ++Col) Out += static_cast<char>(CellAt(S, Col, Row).Code);
  return Out;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool ScreenContains(const Screen& S, const std::string& Utf8Text) {
  for (int Row = 1; Row <= S.Height; ++Row) {
    if (RowText(S, Row).find(Utf8Text) != std::string::npos) return true;
  }
  return false;
}

// The cursor is stored from 0 and printed from 1, to agree with the row numbers at the left.
std::string DumpScreen(const Screen& S) {
  std::ostringstream O;
  O << "screen " << S.Width << "x" << S.Height << ", cursor at column " << S.CursorX + 1 << " row "
    << S.CursorY + 1 << (S.CursorVisible ? " (shown)" : " (hidden)") << "\n";
  for (int Row = 1; Row <= S.Height; ++Row) {
    char Num[16];
    std::snprintf(Num, sizeof Num, "%2d|", Row);
    O << Num << RowText(S, Row) << "\n";
  }
  return O.str();
}

std::string ProgramPath() {
  return NLKAPP_PATH;
}

// Nothing is special to the shell within single quotes except the quote itself, which is written
// by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& S) {
  std::string Out = "'";
  for (char C : S) {
    if (C == '\'') {
      Out += "'\\''";
    } else {
      Out += C;
    }
  }
  return Out + "'";
}

std::string ProgramCommand() {
  return ShellQuote(ProgramPath());
}

// setpriv itself execs the command: it keeps root's capabilities until that
// exec, so a program in a directory nobody may enter (a clone under /root,
// mode 0700) still starts, and then runs without them. A shell in between
// would look the program up as nobody already.
std::string AsNobody(const std::string& Command) {
  return "exec setpriv --reuid=nobody --regid=nogroup --clear-groups " + Command;
}

// The shell writes its own process id and then execs the command, which keeps that id, so the file
// names the program itself. The file's path is quoted twice because it passes through two shells.
std::string WithPidFile(const std::string& CommandLine, const std::string& PidFile) {
  return "sh -c " + ShellQuote("echo $$ > " + ShellQuote(PidFile) + "; exec " + CommandLine);
}

namespace {

// The session's socket name, working directory and environment.
bool PrepareSession(Session& S, const SessionOptions& O) {
  // Sets the sockets of one process apart; the process id in the name does so between test
  // processes.
  static std::atomic<int> Counter{0};
  static bool CleanupRegistered = false;
  if (!CleanupRegistered) {
    std::atexit(KillLeftServers);
    CleanupRegistered = true;
  }
  S = Session{};
  // tmux -L would put the socket in /tmp/tmux-UID, whatever TMPDIR says, and
  // leave that directory behind: each server gets a directory of its own.
  std::string SocketDir = testsupport::MakeTempDir("nlk-tmux");
  if (SocketDir.empty()) {
    ADD_FAILURE() << "cannot make a directory for the socket: " << std::strerror(errno);
    return false;
  }
  S.Socket = SocketDir + "/nlk-e2e-" + std::to_string(getpid()) + "-" + std::to_string(Counter++);
  if (O.Dir.empty()) {
    S.Dir = testsupport::MakeTempDir("nlk-e2e");
    if (S.Dir.empty()) {
      ADD_FAILURE() << "cannot make a working directory: " << std::strerror(errno);
      return false;
    }
    S.OwnDir = true;
    // Lets other users create files there, as a program started through AsNobody may need to.
    if (O.PublicDir) chmod(S.Dir.c_str(), 0777);
  } else {
    S.Dir = O.Dir;
  }
  // The server's environment, and so the pane's, is exactly this: nothing of
  // the test runner's own terminal leaks in. tmux adds TERM itself.
  const char* Path = std::getenv("PATH");
  S.Env = {std::string("PATH=") + (Path != nullptr ? Path : "/usr/local/bin:/usr/bin:/bin"),
           "HOME=" + S.Dir, "LANG=C.UTF-8", "SHELL=/bin/sh", "PS1=$ "};
  // Entries from the caller come last and so override the defaults above.
  for (const std::string& E : O.Env) SetEnv(S.Env, E);
  return true;
}

bool LaunchServer(Session& S, const std::string& CommandLine, const SessionOptions& O) {
  // Set before tmux is called, so that StopSession also cleans up after a start that failed
  // halfway.
  S.Running = true;
  std::string Cols = std::to_string(O.Cols);
  std::string Rows = std::to_string(O.Rows);
  // Options first, so that even a command that ends at once leaves its pane
  // (and exit status) behind, with nothing written over its screen.
  bool Ok = Tmux(S, {"start-server",
                     ";",  //
                     "set",
                     "-g",
                     "exit-empty",
                     "off",
                     ";",  //
                     "set",
                     "-g",
                     "remain-on-exit",
                     "on",
                     ";",  //
                     "set",
                     "-g",
                     "remain-on-exit-format",
                     "",
                     ";",  //
                     "set",
                     "-g",
                     "escape-time",
                     "0",
                     ";",  //
                     "set",
                     "-g",
                     "status",
                     O.StatusLine ? "on" : "off",
                     ";",  //
                     "set",
                     "-g",
                     "default-shell",
                     "/bin/sh",
                     ";",  //
                     "new-session",
                     "-d",
                     "-s",
                     Target,
                     "-x",
                     Cols,
                     "-y",
                     Rows,
                     "-c",
                     S.Dir,
                     CommandLine});
  // The process id is needed to nudge the server and to see it end, the path to unlink the socket
  // and to attach clients.
  std::string Server;
  if (Ok && Tmux(S, {"display-message", "-p", "#{pid} #{socket_path}"}, &Server)) {
    std::istringstream In(Server);
    In >> S.ServerPid;
    // Drops the single space after the id; getline then takes the rest whole, even a path with
    // spaces in it.
    In.get();
    std::getline(In, S.SocketPath);
  }
  // Recorded even when the start failed, since a server may be running without its session.
  LiveServers.push_back({S.Socket, S.ServerPid, S.SocketPath});
  if (!Ok) ADD_FAILURE() << "tmux did not start a session for: " << CommandLine;
  return Ok;
}

}  // namespace

bool StartSession(Session& S, const std::string& CommandLine, const SessionOptions& O) {
  return PrepareSession(S, O) && LaunchServer(S, CommandLine, O);
}

bool StartProgram(Session& S, const SessionOptions& O) {
  // With exec the program takes the shell's place as the pane's process, so its exit status is the
  // one WaitForExit reads.
  return StartSession(S, "exec " + ProgramCommand(), O);
}

bool StartScript(Session& S, const std::string& Script, const SessionOptions& O) {
  // Preparing and launching are separate steps here because the script must be written into the
  // directory that the first one makes, before the second one runs it.
  if (!PrepareSession(S, O)) return false;
  std::ofstream F(DirFile(S, "run.sh"));
  F << Script;
  F.close();
  // Checked after the close, as a write error may show only when the buffer is flushed.
  if (!F) {
    ADD_FAILURE() << "cannot write " << DirFile(S, "run.sh");
    return false;
  }
  return LaunchServer(S, "exec sh ./run.sh", O);
}

// The server goes first, so that its panes are not still using the directory when it is removed.
// Clearing Running and OwnDir keeps a second call from repeating either step.
void StopSession(Session& S) {
  if (S.Running) {
    KillServer(S.Socket, S.ServerPid, S.SocketPath);
    for (std::size_t I = 0; I < LiveServers.size(); ++I) {
      if (LiveServers[I].Socket == S.Socket) {
        LiveServers.erase(LiveServers.begin() + static_cast<long>(I));
        break;
      }
    }
    S.Running = false;
  }
  // Also reached when the session was prepared but never launched, where KillServer has not
  // removed the directory.
  if (!S.Socket.empty()) RemoveSocketDir(S.Socket);
  if (S.OwnDir && !S.Dir.empty()) {
    RemoveTree(S.Dir);
    S.OwnDir = false;
  }
}

// tmux looks these up as key names, so "Enter" presses the key; SendText with -l would type the
// five letters.
bool SendKeys(Session& S, std::initializer_list<const char*> Keys) {
  std::vector<std::string> Args = {"send-keys", "-t", Target};
  for (const char* K : Keys) Args.emplace_back(K);
  return Tmux(S, Args);
}

bool SendText(Session& S, const std::string& Text) {
  return Tmux(S, {"send-keys", "-t", Target, "-l", Text});
}

// Splits the keys at line ends: "ab\ncd" sends the text ab, the Enter key, then the text cd. Empty
// parts send no text, so two line ends in a row are two presses of Enter.
bool TypeKeys(Session& S, const std::string& Keys) {
  std::size_t From = 0;
  for (;;) {
    std::size_t Eol = Keys.find('\n', From);
    // Without a further line end Eol is npos, the length is then larger than what remains, and
    // substr stops at the end.
    std::string Part = Keys.substr(From, Eol - From);
    if (!Part.empty() && !SendText(S, Part)) return false;
    if (Eol == std::string::npos) return true;
    if (!SendKeys(S, {"Enter"})) return false;
    From = Eol + 1;
  }
}

bool Resize(Session& S, int Cols, int Rows) {
  return Tmux(
      S, {"resize-window", "-t", Target, "-x", std::to_string(Cols), "-y", std::to_string(Rows)});
}

// With -d the old pane stays active, so Target goes on meaning the program's pane. The border
// takes a row too: of 25 rows, an OtherRows of 5 leaves 19. The sleep only keeps the new pane
// occupied.
bool SplitPane(Session& S, int OtherRows) {
  return Tmux(S, {"split-window", "-d", "-v", "-t", Target, "-l", std::to_string(OtherRows),
                  "exec sleep 600"});
}

// Runs a real tmux client on a pseudo-terminal of its own, whose output feeds C.Model. Once the
// terminal is open, C holds a descriptor and a model even if the fork fails, and DetachClient
// releases them.
bool AttachClient(const Session& S, int Cols, int Rows, Client& C) {
  int Slave = -1;
  if (!OpenPty(C.Master, Slave)) {
    ADD_FAILURE() << "no pty for a tmux client";
    return false;
  }
  winsize Size{static_cast<unsigned short>(Rows), static_cast<unsigned short>(Cols), 0, 0};
  ioctl(Slave, TIOCSWINSZ, &Size);
  const char* Path = std::getenv("PATH");
  // These strings are built before the fork, so the child has nothing to allocate before it execs.
  std::string PathVar = std::string("PATH=") + (Path != nullptr ? Path : "/usr/bin:/bin");
  std::string HomeVar = "HOME=" + S.Dir;
  C.Pid = fork();
  if (C.Pid == 0) {
    // Only a session leader without a controlling terminal can acquire one, so setsid has to
    // precede TIOCSCTTY.
    setsid();
    ioctl(Slave, TIOCSCTTY, 0);
    dup2(Slave, 0);
    dup2(Slave, 1);
    dup2(Slave, 2);
    char* Argv[] = {const_cast<char*>("tmux"),   const_cast<char*>("-u"),
                    const_cast<char*>("-S"),     const_cast<char*>(S.SocketPath.c_str()),
                    const_cast<char*>("attach"), nullptr};
    char* Env[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"),
                   PathVar.data(), HomeVar.data(), nullptr};
    execvpe("tmux", Argv, Env);
    _exit(127);
  }
  // While the parent held the slave open, reading the master would not report that the client has
  // ended, and ClientShows would wait out its time.
  close(Slave);
  termmodel::OpenModel(C.Model, Cols, Rows, true);
  C.ModelOpen = true;
  if (C.Pid < 0) ADD_FAILURE() << "cannot start a tmux client";
  return C.Pid > 0;
}

// Tests the predicate on what the model already holds, then again after each piece of output. The
// model keeps its state between calls, so a later call carries on from there. A client that has
// ended stops the wait early.
bool ClientShows(Client& C, const std::function<bool(const termmodel::TermModel&)>& Pred,
                 int TimeoutMs) {
  std::int64_t Deadline = NowMs() + TimeoutMs;
  bool Holds = Pred(C.Model);
  while (!Holds && NowMs() < Deadline) {
    pollfd P{C.Master, POLLIN, 0};
    if (poll(&P, 1, 100) <= 0) continue;
    char Buf[4096];
    ssize_t Got = read(C.Master, Buf, sizeof Buf);
    if (Got <= 0) break;
    termmodel::FeedModel(C.Model, std::string_view(Buf, static_cast<std::size_t>(Got)));
    Holds = Pred(C.Model);
  }
  return Holds;
}

// The client is ended and reaped before its terminal is closed. The fields are reset, so a
// repeated call does nothing.
void DetachClient(Client& C) {
  if (C.Pid > 0) {
    kill(C.Pid, SIGTERM);
    waitpid(C.Pid, nullptr, 0);
  }
  C.Pid = -1;
  if (C.Master >= 0) close(C.Master);
  C.Master = -1;
  if (C.ModelOpen) termmodel::CloseModel(C.Model);
  C.ModelOpen = false;
}

// The server outlives its last session because LaunchServer turned exit-empty off.
bool KillPane(Session& S) {
  return Tmux(S, {"kill-pane", "-t", Target});
}

// Appends the pane's raw output, escape sequences included, from this moment on. A separate cat
// process writes the file, so it may lag behind the screen.
bool RecordOutput(Session& S, const std::string& File) {
  return Tmux(S, {"pipe-pane", "-O", "-t", Target, "cat >> " + ShellQuote(DirFile(S, File))});
}

// The cursor, the size and the rows come from one tmux call, so that they describe the same
// screen. The options -e and -N keep the colours and the trailing spaces, which a plain capture
// would lose.
bool Capture(Session& S, Screen& Out) {
  std::string Text;
  if (!Tmux(S,
            {"display-message", "-p", "-t", Target,
             "#{cursor_x} #{cursor_y} #{cursor_flag} #{pane_width} #{pane_height}", ";",
             "capture-pane", "-p", "-e", "-N", "-t", Target},
            &Text)) {
    return false;
  }
  // The first line holds the five numbers, such as "0 24 1 80 25" for a cursor shown at the start
  // of the last row; the captured rows follow it.
  std::size_t Eol = Text.find('\n');
  if (Eol == std::string::npos) return false;
  int Flag = 0;
  if (std::sscanf(Text.c_str(), "%d %d %d %d %d", &Out.CursorX, &Out.CursorY, &Flag, &Out.Width,
                  &Out.Height) != 5) {
    return false;
  }
  Out.CursorVisible = Flag != 0;
  ParseCapture(Text.substr(Eol + 1), Out);
  return true;
}

// Captures at least once, even with no time allowed. A state that comes and goes between two
// captures is missed, so the predicate should ask for something that lasts. On a timeout the test
// is marked as failed here, and Out receives the last screen captured.
bool WaitUntil(Session& S, const std::function<bool(const Screen&)>& Pred, Screen* Out,
               int TimeoutMs, const std::string& What) {
  Screen Last{};
  bool Have = false;
  std::int64_t Deadline = NowMs() + TimeoutMs;
  for (;;) {
    Screen Now{};
    if (Capture(S, Now)) {
      Last = Now;
      Have = true;
      if (Pred(Now)) {
        if (Out != nullptr) *Out = Now;
        return true;
      }
    }
    if (NowMs() > Deadline) break;
    SleepMs(PollMs);
  }
  if (Out != nullptr) *Out = Last;
  ADD_FAILURE() << "timed out waiting for " << What << "\n"
                << (Have ? DumpScreen(Last) : std::string("(no screen could be captured)\n"));
  return false;
}

bool WaitForText(Session& S, const std::string& Text, Screen* Out, int TimeoutMs) {
  return WaitUntil(
      S, [&](const Screen& Sc) { return ScreenContains(Sc, Text); }, Out, TimeoutMs,
      "\"" + Text + "\"");
}

// Works because remain-on-exit keeps the dead pane and its status available. A pane ended by a
// signal yields 128 plus its number, as StatusCode does.
bool WaitForExit(Session& S, int& Code, int TimeoutMs) {
  std::int64_t Deadline = NowMs() + TimeoutMs;
  std::string Text;
  for (;;) {
    if (Tmux(S,
             {"display-message", "-p", "-t", Target,
              "#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}|"},
             &Text)) {
      // The output "1|7||" splits into 1, 7 and an empty signal, giving code 7. The closing bar
      // keeps the line end out of the signal field, which would otherwise not look empty.
      std::vector<std::string> F;
      std::stringstream In(Text);
      for (std::string Part; std::getline(In, Part, '|');) F.push_back(Part);
      // The status or signal may show a moment after the pane is marked dead,
      // or not at all until the server is nudged.
      if (F.size() >= 3 && F[0] == "1") {
        NudgeServer(S.ServerPid);
        if (!F[1].empty()) {
          Code = std::atoi(F[1].c_str());
          return true;
        }
        if (!F[2].empty()) {
          Code = 128 + std::atoi(F[2].c_str());
          return true;
        }
      }
    }
    if (NowMs() > Deadline) break;
    SleepMs(PollMs);
  }
  Screen Last{};
  ADD_FAILURE() << "the program did not end in time\n"
                << (Capture(S, Last) ? DumpScreen(Last) : std::string("(no screen)\n"));
  return false;
}

std::string DirFile(const Session& S, const std::string& Name) {
  return S.Dir + "/" + Name;
}

bool ReadFile(const std::string& Path, std::string& Text) {
  return testsupport::ReadWholeFile(Path, Text);
}

bool FileExists(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0;
}

// The line end serves as the mark of a finished write: "123" keeps the wait going, "123\n" ends it
// and yields "123". Only the last line end is removed.
bool WaitForFile(const std::string& Path, std::string& Text, int TimeoutMs) {
  std::int64_t Deadline = NowMs() + TimeoutMs;
  for (;;) {
    // A file is complete once its line end is there.
    if (ReadFile(Path, Text) && !Text.empty() && Text.back() == '\n') {
      Text.pop_back();
      return true;
    }
    if (NowMs() > Deadline) break;
    SleepMs(PollMs);
  }
  ADD_FAILURE() << "no file " << Path << " in time";
  return false;
}

// Waits for the id that WithPidFile has the shell write, so it can be called right after the
// start. The file has to begin with a number, as std::stoi throws otherwise.
bool SignalProgram(Session& S, int Signal, const std::string& PidFile) {
  std::string Pid;
  if (!WaitForFile(DirFile(S, PidFile), Pid)) return false;
  if (kill(std::stoi(Pid), Signal) == 0) return true;
  ADD_FAILURE() << "cannot send signal " << Signal << " to " << Pid << ": " << std::strerror(errno);
  return false;
}

bool WaitForProcessGone(int Pid, int TimeoutMs) {
  std::int64_t Deadline = NowMs() + TimeoutMs;
  for (;;) {
    if (ProcessGone(Pid)) return true;
    if (NowMs() > Deadline) break;
    SleepMs(PollMs);
  }
  ADD_FAILURE() << "process " << Pid << " still runs";
  return false;
}

// True means that the command ran to its end, whatever its exit code, which is in Result.Code. It
// inherits this process's environment, and standard error is captured even when the other two
// streams are a terminal.
bool RunCommand(const std::vector<std::string>& Argv, const std::string& Dir, Spawned& Result,
                int StdinFd, int StdoutFd, int TimeoutMs) {
  return Spawn(Argv, nullptr, Dir, StdinFd, StdoutFd, Result, TimeoutMs);
}

bool OpenPty(int& Master, int& Slave) {
  // O_NOCTTY keeps the test process from acquiring the terminal as its own. The slave can be
  // opened only after grantpt and unlockpt.
  Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return false;
  Slave = open(ptsname(Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return Slave >= 0;
}

// Compared field by field, because a memcmp of the whole structure would also take in padding.
// Line speeds are not compared.
bool SameModes(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

::testing::AssertionResult TerminalUntouched(int Master, int Slave, const termios& Before) {
  termios After;
  if (tcgetattr(Slave, &After) != 0) {
    return ::testing::AssertionFailure() << "tcgetattr: " << std::strerror(errno);
  }
  if (!SameModes(Before, After)) return ::testing::AssertionFailure() << "the modes changed";
  pollfd P{Master, POLLIN, 0};
  // A result other than 0 counts as a touch, a hangup included, so Slave must still be open here.
  // The 50 ms give late output time to arrive.
  if (poll(&P, 1, 50) != 0)
    return ::testing::AssertionFailure() << "bytes were sent to the terminal";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
