#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/keydecode.h"
#include "platform/render.h"
#include "platform/video.h"

namespace platform::terminal {

namespace {

constexpr int InFd = STDIN_FILENO;
constexpr int OutFd = STDOUT_FILENO;

constexpr char NotATerminalLine[] = "nlkapp: standard input and output must be a terminal\n";

// xterm's "Alt sends Esc" (metaSendsEscape): saved, set, and put back at exit.
constexpr char AltEscSave[] = "\x1b[?1036s";
constexpr char AltEscSet[] = "\x1b[?1036h";
constexpr char AltEscRestore[] = "\x1b[?1036r";

// What a stop or a crash sends before the terminal is handed back: default
// pen, cursor shown, the user's cursor shape. Prepared in advance, since a
// signal handler can only write bytes that already exist.
constexpr char SignalRestoreXterm[] = "\x1b[0m\x1b[?25h\x1b[0 q";
constexpr char SignalRestoreLinux[] = "\x1b[0m\x1b[?25h\x1b[?0c";

// The window is smaller than the screen: a notice instead of a garbled frame.
constexpr char NoticeClear[] = "\x1b[0m\x1b[?25h\x1b[H\x1b[2J";
constexpr char NoticeFormat[] = "Please enlarge this window to %d x %d (now %d x %d).";

constexpr char Bell[] = "\a";

// The PC's timer clock; the speaker's divisor is this over the pitch.
constexpr unsigned long TimerHz = 1193180;

constexpr int ReadChunk = 256;

// Everything Start changed, in order; ShutDown undoes them backwards.
enum class UndoStep : std::uint8_t { WakePipe, Handlers, RawMode, AltEsc };
constexpr int MaxUndo = 8;
UndoStep Undo[MaxUndo];
int UndoCount = 0;

bool Started = false;
termios Saved;
termios Raw;
Charset TermCharset;  // built once at start, from the locale
RenderOptions Options;
RenderState Render;
KeyDecoder Decoder;
std::string Out;
bool LinuxVt = false;   // KDGETMODE works: real tones through KIOCSOUND
bool Sounding = false;  // a tone is on (for the bell: rung when it started)

int Cols = 0;  // window size; 0 when the terminal does not tell
int Rows = 0;
bool Small = false;   // window below 80 x 25: the notice is up
int NoticeCols = -1;  // size the notice on screen shows
int NoticeRows = -1;

// Set by handlers, read by the main flow.
int WakeRead = -1;
int WakeWrite = -1;
volatile std::sig_atomic_t WinchFlag = 0;
volatile std::sig_atomic_t ContFlag = 0;
volatile std::sig_atomic_t SpeakerOn = 0;
// A frame is being written: a Ctrl-Z then waits until it is complete, so the
// restore bytes never land inside an escape sequence.
volatile std::sig_atomic_t Writing = 0;
volatile std::sig_atomic_t StopDeferred = 0;

char SignalRestore[64];
std::size_t SignalRestoreLen = 0;

// Signals taken over, with the action each had before.
constexpr int HandledSignals[] = {SIGINT,  SIGHUP,  SIGTERM, SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE,
                                  SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,   SIGILL,  SIGABRT};
constexpr int HandledCount = sizeof HandledSignals / sizeof HandledSignals[0];
struct sigaction Previous[HandledCount];

// A stack of its own for crash handlers, so a stack overflow still restores.
alignas(16) char CrashStack[64 * 1024];
stack_t PreviousStack;

void Record(UndoStep Step) {
  if (UndoCount < MaxUndo) Undo[UndoCount++] = Step;
}

bool Recorded(UndoStep Step) {
  for (int I = 0; I < UndoCount; ++I) {
    if (Undo[I] == Step) return true;
  }
  return false;
}

// --- async-signal-safe helpers ---

void Wake() {
  int SavedErrno = errno;
  char B = 1;
  if (WakeWrite >= 0) (void)!write(WakeWrite, &B, 1);
  errno = SavedErrno;
}

// Writes all of Bytes, retrying after signals and short writes. False when the
// terminal refuses them.
bool WriteAll(const char* Bytes, std::size_t Len) {
  while (Len > 0) {
    ssize_t N = write(OutFd, Bytes, Len);
    if (N > 0) {
      Bytes += N;
      Len -= static_cast<std::size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd P{OutFd, POLLOUT, 0};
      if (poll(&P, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

// The terminal as the user had it: used by the stop and crash handlers.
void RestoreFromSignal() {
  if (SpeakerOn) ioctl(InFd, KIOCSOUND, 0);
  WriteAll(SignalRestore, SignalRestoreLen);
  tcsetattr(InFd, TCSANOW, &Saved);
}

void OnBreak(int) {
  RaiseBreak();
  Wake();
}

void OnLost(int) {
  RaiseLost();
  Wake();
}

void OnWinch(int) {
  WinchFlag = 1;
  Wake();
}

void OnCont(int) {
  ContFlag = 1;
  Wake();
}

void OnStop(int);

void InstallAction(int Sig, void (*Handler)(int), int Flags) {
  struct sigaction A;
  std::memset(&A, 0, sizeof A);
  A.sa_handler = Handler;
  A.sa_flags = Flags;
  sigemptyset(&A.sa_mask);
  sigaction(Sig, &A, nullptr);
}

// Ctrl-Z: hand the terminal back, stop for real, and on resume let the main
// flow take it again and repaint.
void OnStop(int) {
  if (Writing) {
    StopDeferred = 1;
    return;
  }
  int SavedErrno = errno;
  RestoreFromSignal();
  InstallAction(SIGTSTP, SIG_DFL, 0);
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &Set, nullptr);
  raise(SIGTSTP);
  // Here again after SIGCONT.
  sigprocmask(SIG_BLOCK, &Set, nullptr);
  InstallAction(SIGTSTP, OnStop, 0);
  ContFlag = 1;
  Wake();
  errno = SavedErrno;
}

// Crash: terminal back, then die of the same signal with the default action.
void OnCrash(int Sig) {
  RestoreFromSignal();
  InstallAction(Sig, SIG_DFL, 0);
  raise(Sig);
}

// --- main flow ---

bool WasIgnored(int Sig) {
  for (int I = 0; I < HandledCount; ++I) {
    if (HandledSignals[I] == Sig) return Previous[I].sa_handler == SIG_IGN;
  }
  return false;
}

void InstallHandlers() {
  for (int I = 0; I < HandledCount; ++I) sigaction(HandledSignals[I], nullptr, &Previous[I]);

  stack_t Alt;
  std::memset(&Alt, 0, sizeof Alt);
  Alt.ss_sp = CrashStack;
  Alt.ss_size = sizeof CrashStack;
  sigaltstack(&Alt, &PreviousStack);

  // No SA_RESTART: a signal must end a wait at once.
  InstallAction(SIGINT, OnBreak, 0);
  InstallAction(SIGTERM, OnLost, 0);
  InstallAction(SIGWINCH, OnWinch, 0);
  InstallAction(SIGCONT, OnCont, 0);
  // Left ignored when started so (nohup, a shell without job control): a
  // lost terminal still shows as end of input, and there is nobody to resume
  // a stopped program.
  if (!WasIgnored(SIGHUP)) InstallAction(SIGHUP, OnLost, 0);
  if (!WasIgnored(SIGTSTP)) InstallAction(SIGTSTP, OnStop, 0);
  // A vanished reader becomes EPIPE; a file-size limit becomes EFBIG for the
  // file writer instead of killing the process.
  InstallAction(SIGPIPE, SIG_IGN, 0);
  InstallAction(SIGXFSZ, SIG_IGN, 0);
  const int Crashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (int Sig : Crashes) InstallAction(Sig, OnCrash, SA_ONSTACK | SA_RESETHAND);
}

void RestoreHandlers() {
  for (int I = 0; I < HandledCount; ++I) sigaction(HandledSignals[I], &Previous[I], nullptr);
  sigaltstack(&PreviousStack, nullptr);
}

bool OpenWakePipe() {
  int P[2];
  if (pipe(P) != 0) return false;
  for (int Fd : P) {
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    fcntl(Fd, F_SETFD, FD_CLOEXEC);
  }
  WakeRead = P[0];
  WakeWrite = P[1];
  return true;
}

void DrainWake() {
  char Buf[64];
  while (read(WakeRead, Buf, sizeof Buf) > 0) {
  }
}

void CloseWakePipe() {
  close(WakeRead);
  close(WakeWrite);
  WakeRead = WakeWrite = -1;
}

termios MakeRaw(const termios& From) {
  termios R = From;
  // Ctrl-S and Ctrl-Q are editing keys; Enter must arrive as CR.
  R.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                      PARMRK | INPCK);
  R.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  R.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  R.c_cflag |= CS8;
  // No echo, no line editing, no Ctrl-V quoting; signals stay for Ctrl-C and Ctrl-Z.
  R.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  R.c_lflag |= ISIG;
  R.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ must not kill the program
  R.c_cc[VMIN] = 1;
  R.c_cc[VTIME] = 0;
  return R;
}

void EnterRaw() {
  while (tcsetattr(InFd, TCSADRAIN, &Raw) != 0 && errno == EINTR) {
  }
}

void SendBytes(const char* Bytes, std::size_t Len) {
  Writing = 1;
  bool Ok = WriteAll(Bytes, Len);
  Writing = 0;
  if (!Ok) RaiseLost();
  if (StopDeferred) {
    StopDeferred = 0;
    raise(SIGTSTP);
  }
}

void SendBytes(const std::string& Bytes) {
  SendBytes(Bytes.data(), Bytes.size());
}

void ReadWindowSize() {
  winsize W;
  std::memset(&W, 0, sizeof W);
  if (ioctl(OutFd, TIOCGWINSZ, &W) == 0) {
    Cols = W.ws_col;
    Rows = W.ws_row;
  } else {
    Cols = Rows = 0;
  }
  // 0 x 0 means the terminal does not know: assume it is big enough.
  Small = Cols > 0 && Rows > 0 && (Cols < ScreenCols || Rows < ScreenRows);
}

void PrepareSignalRestore() {
  const char* Base = Options.LinuxConsole ? SignalRestoreLinux : SignalRestoreXterm;
  std::string S = Base;
  if (Recorded(UndoStep::AltEsc)) S += AltEscRestore;
  SignalRestoreLen = S.size() < sizeof SignalRestore ? S.size() : sizeof SignalRestore;
  std::memcpy(SignalRestore, S.data(), SignalRestoreLen);
}

bool StartsWith(const char* S, const char* Prefix) {
  return S != nullptr && std::strncmp(S, Prefix, std::strlen(Prefix)) == 0;
}

void ReadEnvironment() {
  std::setlocale(LC_CTYPE, "");
  BuildCharset(TermCharset, nl_langinfo(CODESET));
  Options.Set = &TermCharset;
  const char* ColorTerm = std::getenv("COLORTERM");
  Options.TrueColor = ColorTerm != nullptr && (std::strcmp(ColorTerm, "truecolor") == 0 ||
                                               std::strcmp(ColorTerm, "24bit") == 0);
  Options.LinuxConsole = StartsWith(std::getenv("TERM"), "linux");
  // A benchmark build compares against redrawing every cell at every refresh.
#ifdef NLK_NAIVE_RENDER
  Options.Naive = true;
#else
  Options.Naive = false;
#endif
  int Mode = 0;
  LinuxVt = ioctl(InFd, KDGETMODE, &Mode) == 0;
}

// Resume after Ctrl-Z and a window change: both leave the terminal's content
// unknown, so the next frame draws everything.
void CatchUp() {
  if (ContFlag) {
    ContFlag = 0;
    EnterRaw();
    if (Recorded(UndoStep::AltEsc)) SendBytes(AltEscSet);
    ResetRender(Render);
    NoticeCols = NoticeRows = -1;
    ReadWindowSize();
  }
  if (WinchFlag) {
    WinchFlag = 0;
    bool WasSmall = Small;
    ReadWindowSize();
    ResetRender(Render);
    if (WasSmall != Small) NoticeCols = NoticeRows = -1;
  }
}

void ShowNotice() {
  if (NoticeCols == Cols && NoticeRows == Rows) return;
  char Line[96];
  std::snprintf(Line, sizeof Line, NoticeFormat, ScreenCols, ScreenRows, Cols, Rows);
  Out = NoticeClear;
  Out += Line;
  SendBytes(Out);
  NoticeCols = Cols;
  NoticeRows = Rows;
  ResetRender(Render);
}

std::int64_t NowMs() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
}

}  // namespace

bool Start() {
  if (Started) return true;
  if (!isatty(InFd) || !isatty(OutFd) || tcgetattr(InFd, &Saved) != 0) {
    (void)!write(STDERR_FILENO, NotATerminalLine, sizeof NotATerminalLine - 1);
    return false;
  }
  UndoCount = 0;
  ReadEnvironment();
  std::uint8_t Erase = Saved.c_cc[VERASE];
  if (Erase == _POSIX_VDISABLE) Erase = 127;
  ResetDecoder(Decoder, Erase, TermCharset);
  ResetRender(Render);
  Sounding = false;
  NoticeCols = NoticeRows = -1;
  WinchFlag = 0;
  ContFlag = 0;

  if (OpenWakePipe()) Record(UndoStep::WakePipe);
  PrepareSignalRestore();  // before any handler can need it
  InstallHandlers();
  Record(UndoStep::Handlers);

  Raw = MakeRaw(Saved);
  EnterRaw();
  Record(UndoStep::RawMode);

  // The Linux console sends Esc-prefixed Alt anyway, and may misread the mode.
  if (!Options.LinuxConsole) {
    Out = AltEscSave;
    Out += AltEscSet;
    SendBytes(Out);
    Record(UndoStep::AltEsc);
    PrepareSignalRestore();
  }
  ReadWindowSize();
  Started = true;
  return true;
}

void Refresh() {
  if (!Started) return;
  CatchUp();
  if (Small) {
    ShowNotice();
    return;
  }
  ScreenImage Image;
  std::memcpy(Image.Cells, VideoMemory, VideoBytes);
  Image.CursorX = CursorX;
  Image.CursorY = CursorY;
  Image.CursorStartLine = CursorStartLine;
  Image.CursorEndLine = CursorEndLine;
  Out.clear();
  RenderFrame(Render, Image, Options, Out);
  if (!Out.empty()) SendBytes(Out);
}

KeyWait WaitKeys(std::vector<DecodedKey>& Keys) {
  if (!Started) return KeyWait::Lost;
  std::int64_t Deadline = -1;  // when a waiting Esc or partial character gives up
  for (;;) {
    if (BreakPending()) return KeyWait::Break;
    if (LostPending()) return KeyWait::Lost;
    Refresh();
    if (LostPending()) return KeyWait::Lost;

    // While the window is too small no key is read: only a wake-up (resize,
    // Ctrl-C, hang-up) ends the wait.
    pollfd P[2] = {{WakeRead, POLLIN, 0}, {InFd, POLLIN, 0}};
    nfds_t Count = Small ? 1 : 2;
    int Timeout = -1;
    if (!Small && DecoderWaiting(Decoder)) {
      if (Deadline < 0) Deadline = NowMs() + EscTimeoutMs;
      std::int64_t Left = Deadline - NowMs();
      Timeout = Left > 0 ? static_cast<int>(Left) : 0;
    } else {
      Deadline = -1;
    }
    int R = poll(P, Count, Timeout);
    if (R < 0) {
      if (errno == EINTR) continue;
      return KeyWait::Lost;
    }
    if (R == 0) {
      if (!Small) {
        DecodeTimeout(Decoder, Keys);
        Deadline = -1;
        if (!Keys.empty()) return KeyWait::Key;
      }
      continue;
    }
    if (P[0].revents != 0) DrainWake();
    if (Count == 2 && P[1].revents != 0) {
      std::uint8_t Buf[ReadChunk];
      ssize_t Got = read(InFd, Buf, sizeof Buf);
      if (Got == 0) return KeyWait::Lost;
      if (Got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return KeyWait::Lost;
      }
      DecodeBytes(Decoder, Buf, static_cast<std::size_t>(Got), Keys);
      Deadline = -1;  // fresh bytes: the Esc timer starts over
      if (!Keys.empty()) return KeyWait::Key;
    }
  }
}

void Tone(unsigned Hz) {
  if (!Started || Hz == 0) return;
  if (LinuxVt) {
    unsigned long Divisor = TimerHz / Hz;
    if (ioctl(InFd, KIOCSOUND, Divisor) == 0) {
      SpeakerOn = Divisor != 0;
      Sounding = true;
      return;
    }
  }
  // No speaker to drive: one bell for each tone that starts after silence.
  if (!Sounding) {
    Refresh();
    SendBytes(Bell, sizeof Bell - 1);
  }
  Sounding = true;
}

void ToneOff() {
  if (!Started) return;
  if (SpeakerOn) ioctl(InFd, KIOCSOUND, 0);
  SpeakerOn = 0;
  Sounding = false;
}

void ShutDown() {
  if (!Started) return;
  ToneOff();
  Refresh();
  Out.clear();
  RenderRestore(Render, Options, Out);
  if (Small) Out += "\r\n";  // the shell's prompt goes below the notice
  SendBytes(Out);
  for (int I = UndoCount - 1; I >= 0; --I) {
    switch (Undo[I]) {
      case UndoStep::AltEsc:
        SendBytes(AltEscRestore);
        break;
      case UndoStep::RawMode:
        while (tcsetattr(InFd, TCSADRAIN, &Saved) != 0 && errno == EINTR) {
        }
        break;
      case UndoStep::Handlers:
        RestoreHandlers();
        break;
      case UndoStep::WakePipe:
        CloseWakePipe();
        break;
    }
  }
  UndoCount = 0;
  Started = false;
}

}  // namespace platform::terminal
