// The terminal host: raw mode entered and left in one place, signals, key
// input decoded as it arrives (whatever the program is waiting for), output
// in one write per frame, the speaker.
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/host.h"
#include "platform/keydecode.h"
#include "platform/notice.h"
#include "platform/render.h"
#include "platform/shownrows.h"
#include "platform/termcaps.h"
#include "platform/utf8probe.h"
#include "platform/video.h"

namespace platform {

namespace {

constexpr int InFd = STDIN_FILENO;

constexpr char NotATerminalLine[] = "nlkapp: standard input and output must be a terminal\n";

// xterm's "Alt sends Esc" (metaSendsEscape): saved, set, and put back at exit.
constexpr char AltEscSave[] = "\x1b[?1036s";
constexpr char AltEscSet[] = "\x1b[?1036h";
constexpr char AltEscRestore[] = "\x1b[?1036r";

// What a signal handler sends before it hands the terminal back, in pieces
// that exist before any handler runs: a CAN first when a frame was cut short
// (it ends an escape sequence the terminal is in the middle of), then the
// default pen, so that a line scrolled in below the form is blank in it.
constexpr char CancelSequence[] = "\x18";
// Where the shell's prompt goes when the program ends other than normally,
// or in a window larger than the screen: column 1 below the form (the line
// end scrolls a window of 25 rows or fewer, whose last row the form takes),
// or the line below the small-window notice.
constexpr char BelowForm[] = "\x1b[25;1H\r\n";
constexpr char BelowNotice[] = "\r\n";
static_assert(ScreenRows == 25, "BelowForm names the last row");
static_assert(sizeof CancelSequence + sizeof PenDefault + sizeof BelowForm < 32,
              "the handlers' pieces fit beside the prepared bytes");

// The window is smaller than the screen: a notice instead of a garbled frame.
constexpr char NoticeClear[] = "\x1b[0m\x1b[?25h\x1b[H\x1b[2J";

constexpr char Bell[] = "\a";

// The PC's timer clock; the speaker's divisor is this over the pitch.
constexpr unsigned long TimerHz = 1193180;

constexpr int ReadChunk = 256;

// Keys held while the program is busy, decoded and queued together: room for
// a pasted answer several times over, and a bound on memory whatever comes.
// Keys beyond it are dropped and a bell says so, as the PC's keyboard did.
constexpr unsigned MaxHeldKeys = 1024;

// Once the program is to end (Ctrl-C, a request to end, a lost terminal, a
// signal that kills), a terminal that takes no byte for this long is given
// up: a stalled link or a held output must not keep it from ending.
constexpr int EndingWriteMs = 2000;

// Beeps closer together than this sound as one bell: a run of keys the
// program has no use for rings once, however fast they come.
constexpr std::int64_t BellMergeMs = 100;

// Everything Start changed, in order; ShutDown undoes them backwards.
enum class UndoStep : std::uint8_t { WakePipe, Output, Input, Handlers, RawMode, AltEsc, Keypad };
constexpr int MaxUndo = 8;

// The signals with handlers: those the program acts on, and the crash
// signals, which come in the middle of whatever runs and so must restore from
// a handler. Each is set with one call that also keeps what it replaces.
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGSEGV,
                                  SIGBUS, SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int HandledCount = sizeof HandledSignals / sizeof HandledSignals[0];
constexpr int FirstCrash = 5;  // HandledSignals from here on are crash signals

// The other signals that end the process by default, the real-time ones
// added at start, and SIGWINCH: held blocked and read from one signalfd in
// the wait, so that two calls take them all and nothing needs putting back
// but the mask. The terminal is restored there, and the process dies by the
// signal as its default action would.
constexpr int QueuedSignals[] = {SIGWINCH, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                 SIGPIPE,  SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};

// The whole state of the back end, one instance.
struct TerminalHost {
  bool Started;
  UndoStep Undo[MaxUndo];
  int UndoCount;

  termios Saved;  // the user's settings, put back on every way out
  termios Raw;
  // The terminal opened a second time for output only, non-blocking, so that
  // a frame that does not fit the terminal at once leaves the wait free to
  // read keys; standard output itself when it cannot be opened.
  int OutFd = STDOUT_FILENO;
  // Likewise for reading keys: a read never blocks, so that bytes the poll
  // saw and the shell then took (while Ctrl-Z had the program stopped) cannot
  // leave it waiting for the next key. Standard input when it cannot be opened.
  int ReadFd = STDIN_FILENO;
  int WakeRead = -1;  // self-pipe: a handler's write ends the current poll
  int WakeWrite = -1;

  Charset Set;    // the locale's character set, built once at start
  TermEnv Env;    // what the environment says of the terminal, read once
  TermCaps Caps;  // the terminal's entry, read once
  RenderOptions Options;
  RenderState Render;
  ScreenImage Image;      // the video memory as the last frame took it
  ScreenImage View;       // its rows a window of another height shows
  std::string Out;        // the bytes of one frame
  std::int64_t GiveUpAt;  // ending: when output that takes nothing is given up; -1: none yet
  bool Resumed;           // back from Ctrl-Z: modes to send again
  // Start-up modes not sent yet: they go in front of the first bytes sent
  // anyway (a question to the terminal, the first frame), so one write takes
  // them all; each step is recorded once its bytes are out.
  std::string Held;
  UndoStep HeldSteps[2];
  int HeldCount;

  KeyDecoder Decoder;
  std::int64_t EscDeadline;       // when held bytes give up; -1 when none are held
  std::vector<DecodedKey> Typed;  // decoded, not yet handed out
  bool InputGone;                 // end of input or a read error: not polled again
  bool DroppedUnseen;             // keys dropped (the notice up, too many held): a bell is due

  bool LinuxVt;             // KDGETMODE works: real tones through KIOCSOUND
  bool Sounding;            // a tone is on (for the bell: rung when it started)
  std::int64_t LastBellMs;  // when the last tone's bell rang

  int Cols;  // window size; 0 when the terminal does not tell
  int Rows;
  bool Small;       // window below the minimum: the notice instead of the screen
  int ShowRows;     // the window's rows the screen may take (25 when unknown)
  ShownRows Shown;  // the screen rows on the window's, as the last frame drew them
  int NoticeCols;   // size the notice on screen shows; -1 when it must be drawn
  int NoticeRows;

  struct sigaction Previous[HandledCount];  // each handled signal's action before Start
  bool Taken[HandledCount];                 // those Start took over
  stack_t PreviousStack;
  sigset_t MaskBefore;  // the signal mask before Start
  int SignalFd = -1;    // the queued signals; -1 when the system has no signalfd
  // A stack of its own for the handlers, so a stack overflow still restores.
  alignas(16) char SignalStack[64 * 1024];

  // Prepared for the handlers: cursor shown, its shape, every mode undone
  // (PrepareCursorBack adds each). Two buffers, so that a handler never reads
  // one being rewritten.
  char CursorBack[2][192];
  std::size_t CursorBackLen[2];

  // Shared with the handlers.
  volatile std::sig_atomic_t CursorBackIndex;
  volatile std::sig_atomic_t WinchFlag;
  volatile std::sig_atomic_t ContFlag;
  volatile std::sig_atomic_t ContSeen;   // a SIGCONT came during the stop handler
  volatile std::sig_atomic_t EndAsked;   // SIGTERM or SIGHUP
  volatile std::sig_atomic_t BreakSeen;  // Ctrl-C, which always ends the program
  volatile std::sig_atomic_t NoticeUp;
  volatile std::sig_atomic_t SpeakerOn;
  // A frame is being written: a Ctrl-Z then waits until it is complete, so the
  // restore bytes never land inside an escape sequence.
  volatile std::sig_atomic_t Writing;
  volatile std::sig_atomic_t StopDeferred;
};

TerminalHost T;

std::int64_t NowMs() {
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<std::int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

bool Recorded(UndoStep Step) {
  for (int I = 0; I < T.UndoCount; ++I) {
    if (T.Undo[I] == Step) return true;
  }
  return false;
}

// A string of the terminal's entry as it is sent: without the delays
// ("$<5>") that terminfo writes into some.
void AppendCap(std::string& Out, CapString Which) {
  for (const char* P = CapText(T.Caps, Which); *P != '\0'; ++P) {
    const char* Close = P[0] == '$' && P[1] == '<' ? std::strchr(P, '>') : nullptr;
    if (Close != nullptr) {
      P = Close;
    } else {
      Out += *P;
    }
  }
}

void AppendKeypadMode(std::string& Out, bool On);

// A mode is on once its step is recorded, and may be while its held bytes
// are being written: the write can be out whole, its steps not yet recorded,
// when a crash signal comes.
bool MayBeOn(UndoStep Step) {
  if (Recorded(Step)) return true;
  for (int I = 0; T.Writing && I < T.HeldCount; ++I) {
    if (T.HeldSteps[I] == Step) return true;
  }
  return false;
}

// The handlers' restore bytes follow the undo list.
void PrepareCursorBack() {
  std::string S;
  // Never the shell in the alternate character set, however a frame was cut.
  S += T.Set.AlternateOff;
  AppendCursorBack(T.Options, S);
  if (MayBeOn(UndoStep::AltEsc)) S += AltEscRestore;
  if (MayBeOn(UndoStep::Keypad)) AppendKeypadMode(S, false);
  int Next = 1 - T.CursorBackIndex;
  T.CursorBackLen[Next] = S.size() < sizeof T.CursorBack[Next] ? S.size() : 0;
  std::memcpy(T.CursorBack[Next], S.data(), T.CursorBackLen[Next]);
  T.CursorBackIndex = Next;
}

void Record(UndoStep Step) {
  if (T.UndoCount < MaxUndo) T.Undo[T.UndoCount++] = Step;
  PrepareCursorBack();
}

// --- async-signal-safe: the handlers and what they call ---

void Wake() {
  int SavedErrno = errno;
  char B = 1;
  if (T.WakeWrite >= 0) (void)!write(T.WakeWrite, &B, 1);
  errno = SavedErrno;
}

// Writes all of Bytes, waiting for room. False when the terminal refuses them.
bool WriteAll(const char* Bytes, std::size_t Len) {
  while (Len > 0) {
    ssize_t N = write(T.OutFd, Bytes, Len);
    if (N > 0) {
      Bytes += N;
      Len -= static_cast<std::size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd P{T.OutFd, POLLOUT, 0};
      int R = poll(&P, 1, EndingWriteMs);
      if (R > 0 || (R < 0 && errno == EINTR)) continue;
    }
    return false;
  }
  return true;
}

// The terminal as the user had it. BelowTheForm: the process ends, so the
// cursor goes where the shell's prompt starts a line of its own.
void RestoreFromSignal(bool BelowTheForm) {
  if (T.SpeakerOn) ioctl(InFd, KIOCSOUND, 0);
  // One write: the pieces gathered on the stack.
  char Bytes[sizeof T.CursorBack[0] + 32];
  std::size_t Len = 0;
  auto Add = [&](const char* S, std::size_t N) {
    std::memcpy(Bytes + Len, S, N);
    Len += N;
  };
  if (T.Writing) Add(CancelSequence, sizeof CancelSequence - 1);
  Add(PenDefault, sizeof PenDefault - 1);
  if (BelowTheForm) {
    if (T.NoticeUp) {
      Add(BelowNotice, sizeof BelowNotice - 1);
    } else {
      Add(BelowForm, sizeof BelowForm - 1);
    }
  }
  int I = T.CursorBackIndex;
  Add(T.CursorBack[I], T.CursorBackLen[I]);
  // The shell may have taken the terminal back already (a Ctrl-Z stops the
  // whole job, a shell of `sh -c` with it): SIGTTOU held, as shells do, so
  // that neither call stops the process in the middle of this.
  sigset_t Ttou, Before;
  sigemptyset(&Ttou);
  sigaddset(&Ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &Ttou, &Before);
  WriteAll(Bytes, Len);
  tcsetattr(InFd, TCSANOW, &T.Saved);
  sigprocmask(SIG_SETMASK, &Before, nullptr);
}

void SetAction(int Sig, void (*Handler)(int), int Flags) {
  struct sigaction A;
  std::memset(&A, 0, sizeof A);
  A.sa_handler = Handler;
  A.sa_flags = Flags;
  sigemptyset(&A.sa_mask);
  sigaction(Sig, &A, nullptr);
}

// Ends the process by Sig itself, as its default action does, so the parent
// sees the real cause (and a core where the system keeps one). Handled:
// its action is the default again first.
void DieBy(int Sig, bool Handled) {
  if (Handled) SetAction(Sig, SIG_DFL, 0);
  raise(Sig);
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, Sig);
  sigprocmask(SIG_UNBLOCK, &Set, nullptr);
}

void OnBreak(int) {
  T.BreakSeen = 1;
  RaiseBreak();
  Wake();
}

void OnEndAsked(int) {
  T.EndAsked = 1;
  RaiseLost();
  Wake();
}

void OnCont(int) {
  T.ContFlag = 1;
  T.ContSeen = 1;
  Wake();
}

// Ctrl-Z: hand the terminal back, stop for real, and on resume let the main
// flow take it again and repaint.
void OnStop(int) {
  if (T.Writing) {
    T.StopDeferred = 1;
    return;
  }
  int SavedErrno = errno;
  RestoreFromSignal(false);
  // The stop is a SIGTSTP of our own, held (this handler blocks it) until
  // the mask lets it in. A SIGCONT that comes before it is raised shows in
  // ContSeen, one after it makes the system discard it: either way an fg
  // typed before the stop took hold is never lost, and the program never
  // stops again once it has been told to go on. ContSeen is cleared after
  // a stop, not here: a SIGCONT may run before this handler's first line.
  SetAction(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);
  if (T.ContSeen) {
    SetAction(SIGTSTP, SIG_IGN, 0);  // discards the one held
  } else {
    sigset_t Set;
    sigemptyset(&Set);
    sigaddset(&Set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &Set, nullptr);
    // Here again after SIGCONT.
    sigprocmask(SIG_BLOCK, &Set, nullptr);
  }
  T.ContSeen = 0;
  SetAction(SIGTSTP, OnStop, 0);
  T.ContFlag = 1;
  Wake();
  errno = SavedErrno;
}

// The system's own SIGPIPE or SIGXFSZ for one of our writes (it names this
// process as the sender): the write fails with EPIPE or EFBIG instead, and
// the error stop reports it.
bool CausedByOwnWrite(int Sig, int Code, pid_t Sender) {
  if (Sig != SIGPIPE && Sig != SIGXFSZ) return false;
  return Code == SI_KERNEL || (Code == SI_USER && Sender == getpid());
}

void OnFatal(int Sig, siginfo_t*, void*) {
  RestoreFromSignal(true);
  DieBy(Sig, true);
}

// --- the queued signals, read in the main flow ---

// SIGWINCH flags the resize. A signal that ends the process does so with the
// terminal restored, unless it was ignored at start (its action was never
// changed) or came of the program's own write, which fails instead and the
// error stop reports it.
void TakeQueued(const signalfd_siginfo& Info) {
  int Sig = static_cast<int>(Info.ssi_signo);
  if (Sig == SIGWINCH) {
    T.WinchFlag = 1;
    return;
  }
  if (CausedByOwnWrite(Sig, Info.ssi_code, static_cast<pid_t>(Info.ssi_pid))) return;
  struct sigaction A;
  if (sigaction(Sig, nullptr, &A) == 0 && A.sa_handler == SIG_IGN) return;
  RestoreFromSignal(true);
  DieBy(Sig, false);
}

void ReadQueued() {
  signalfd_siginfo Info[8];
  ssize_t Got;
  while ((Got = read(T.SignalFd, Info, sizeof Info)) > 0) {
    std::size_t Count = static_cast<std::size_t>(Got) / sizeof Info[0];
    for (std::size_t I = 0; I < Count; ++I) TakeQueued(Info[I]);
  }
}

// --- start-up steps ---

bool HaveTerminal() {
  // tcgetattr answers whether standard input is a terminal too.
  if (tcgetattr(InFd, &T.Saved) == 0 && isatty(STDOUT_FILENO)) return true;
  (void)!write(STDERR_FILENO, NotATerminalLine, sizeof NotATerminalLine - 1);
  return false;
}

bool StartsWith(const char* S, const char* Prefix) {
  return S != nullptr && std::strncmp(S, Prefix, std::strlen(Prefix)) == 0;
}

// The locale's name says UTF-8 (LC_ALL, else LC_CTYPE, else LANG, as the C
// library picks it): setlocale would load the locale's tables only to say
// the same.
bool LocaleNamesUtf8() {
  const char* Name = nullptr;
  for (const char* Var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    Name = std::getenv(Var);
    if (Name != nullptr && *Name != '\0') break;
  }
  const char* Dot = Name != nullptr ? std::strchr(Name, '.') : nullptr;
  if (Dot == nullptr) return false;
  std::size_t Len = std::strcspn(Dot + 1, "@");
  return (Len == 5 && strncasecmp(Dot + 1, "utf-8", 5) == 0) ||
         (Len == 4 && strncasecmp(Dot + 1, "utf8", 4) == 0);
}

// The Linux console's keyboard mode (KDGKBMODE); -1 off the console.
int ConsoleKeyboardMode() {
  int Mode = -1;
  if (!T.Options.LinuxConsole || ioctl(InFd, KDGKBMODE, &Mode) != 0) return -1;
  return Mode;
}

void ReadEnvironment() {
  T.Env = ReadTermEnv();
  T.Options.LinuxConsole = StartsWith(T.Env.Term, "linux");
  if (LocaleNamesUtf8()) {
    BuildCharset(T.Set, "UTF-8");
  } else {
    std::setlocale(LC_CTYPE, "");
    const char* Codeset = nl_langinfo(CODESET);
    BuildCharset(T.Set, ConsoleTakenAsUtf8(Codeset, ConsoleKeyboardMode()) ? "UTF-8" : Codeset);
  }
  T.Options.Set = &T.Set;
  // A benchmark build compares against redrawing every cell at every refresh.
#ifdef NLK_NAIVE_RENDER
  T.Options.Naive = true;
#else
  T.Options.Naive = false;
#endif
  // Only a Linux virtual terminal has a speaker to drive, and it calls
  // itself linux.
  int Mode = 0;
  T.LinuxVt = T.Options.LinuxConsole && ioctl(InFd, KDGETMODE, &Mode) == 0;
}

// Nothing has reached the terminal yet: one that cannot place the cursor is
// refused untouched. What it shows of colour and bce goes to the renderer.
bool AcceptTerminalType() {
  char Refusal[128];
  ReadTermCaps(T.Env.Term, T.Caps);
  if (ApplyTermCaps(T.Env, T.Caps, T.Options, Refusal, sizeof Refusal)) return true;
  (void)!write(STDERR_FILENO, Refusal, std::strlen(Refusal));
  return false;
}

void ResetState() {
  T.UndoCount = 0;
  T.Held.clear();
  T.HeldCount = 0;
  std::uint8_t Erase = T.Saved.c_cc[VERASE];
  if (Erase == _POSIX_VDISABLE) Erase = 127;
  ResetDecoder(T.Decoder, Erase, T.Set);
  UseTermKeys(T.Decoder, &T.Caps.Keys);
  T.EscDeadline = -1;
  T.Typed.clear();
  T.InputGone = false;
  T.DroppedUnseen = false;
  ResetRender(T.Render);
  T.Resumed = false;
  T.GiveUpAt = -1;
  T.Sounding = false;
  T.LastBellMs = -BellMergeMs;
  T.NoticeCols = T.NoticeRows = -1;
  T.Shown.Count = 0;
  T.WinchFlag = 0;
  T.ContFlag = 0;
  T.ContSeen = 0;
  T.EndAsked = 0;
  T.BreakSeen = 0;
  T.NoticeUp = 0;
  PrepareCursorBack();
}

void OpenWakePipe() {
  int P[2];
  if (pipe2(P, O_NONBLOCK | O_CLOEXEC) != 0) return;
  T.WakeRead = P[0];
  T.WakeWrite = P[1];
  Record(UndoStep::WakePipe);
}

// A descriptor of our own: O_NONBLOCK on standard output itself would be seen
// by every process that shares it, the shell included.
// Opened through /proc in one call where it is there (ttyname takes four,
// and fails where /dev is another namespace's).
void OpenOutput() {
  T.OutFd = STDOUT_FILENO;
  constexpr int Flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int Fd = open("/proc/self/fd/1", Flags);
  if (Fd < 0) {
    const char* Name = ttyname(STDOUT_FILENO);
    if (Name == nullptr) return;
    Fd = open(Name, Flags);
  }
  if (Fd < 0) return;
  T.OutFd = Fd;
  Record(UndoStep::Output);
}

void OpenInput() {
  T.ReadFd = STDIN_FILENO;
  int Fd = open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return;
  T.ReadFd = Fd;
  Record(UndoStep::Input);
}

// Sets the action of HandledSignals[I], keeping the one it replaces. A
// signal ignored when the program started (nohup, a shell without job
// control) stays ignored: it is put back at once.
void Take(int I, struct sigaction& A) {
  int Sig = HandledSignals[I];
  sigemptyset(&A.sa_mask);
  T.Taken[I] = sigaction(Sig, &A, &T.Previous[I]) == 0;
  // SIGCONT is ignored by default: taken whatever it was.
  if (!T.Taken[I] || T.Previous[I].sa_handler != SIG_IGN || Sig == SIGCONT) return;
  sigaction(Sig, &T.Previous[I], nullptr);
  T.Taken[I] = false;
}

// No SA_RESTART: a signal must end a wait at once.
void TakeHandled() {
  void (*const Handlers[])(int) = {OnBreak, OnEndAsked, OnEndAsked, OnStop, OnCont};
  static_assert(sizeof Handlers / sizeof Handlers[0] == FirstCrash, "a handler for each");
  for (int I = 0; I < HandledCount; ++I) {
    struct sigaction A;
    std::memset(&A, 0, sizeof A);
    if (I < FirstCrash) {
      A.sa_handler = Handlers[I];
    } else {
      // Restores on a stack of its own; a crash in the handler kills at once.
      A.sa_sigaction = OnFatal;
      A.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    }
    Take(I, A);
  }
}

// The signals taken over are let in even if the mask inherited at start
// held them: a handler that never runs would leave Ctrl-C, Ctrl-Z and the
// requests to end pending for ever.
void LetTakenIn() {
  sigset_t Set;
  sigemptyset(&Set);
  for (int I = 0; I < HandledCount; ++I) {
    if (T.Taken[I]) sigaddset(&Set, HandledSignals[I]);
  }
  sigprocmask(SIG_UNBLOCK, &Set, nullptr);
}

// The queued signals held, those held already at start left out of the
// descriptor: they stay pending as they were.
void QueueSignals() {
  sigset_t Set, Before;
  sigemptyset(&Set);
  for (int Sig : QueuedSignals) sigaddset(&Set, Sig);
  for (int Sig = SIGRTMIN; Sig <= SIGRTMAX; ++Sig) sigaddset(&Set, Sig);
  if (sigprocmask(SIG_BLOCK, &Set, &Before) != 0) return;
  sigset_t Fresh = Set;
  for (int Sig = 1; Sig < NSIG; ++Sig) {
    if (sigismember(&Before, Sig) == 1) sigdelset(&Fresh, Sig);
  }
  T.SignalFd = signalfd(-1, &Fresh, SFD_NONBLOCK | SFD_CLOEXEC);
  // Without one they would never be read: the mask as it was.
  if (T.SignalFd < 0) sigprocmask(SIG_SETMASK, &Before, nullptr);
}

void InstallHandlers() {
  stack_t Alt;
  std::memset(&Alt, 0, sizeof Alt);
  Alt.ss_sp = T.SignalStack;
  Alt.ss_size = sizeof T.SignalStack;
  sigaltstack(&Alt, &T.PreviousStack);
  sigprocmask(SIG_SETMASK, nullptr, &T.MaskBefore);
  TakeHandled();
  LetTakenIn();
  QueueSignals();
  Record(UndoStep::Handlers);
}

void RestoreHandlers() {
  for (int I = 0; I < HandledCount; ++I) {
    if (T.Taken[I]) sigaction(HandledSignals[I], &T.Previous[I], nullptr);
    T.Taken[I] = false;
  }
  if (T.SignalFd >= 0) {
    close(T.SignalFd);
    T.SignalFd = -1;
  }
  sigprocmask(SIG_SETMASK, &T.MaskBefore, nullptr);
  sigaltstack(&T.PreviousStack, nullptr);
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

bool Ending() {
  return T.BreakSeen || LostPending();
}

// After the output in order; when ending, at once, as output held up would
// never drain.
void SetModes(const termios& Modes) {
  const int When = Ending() ? TCSANOW : TCSADRAIN;
  while (tcsetattr(InFd, When, &Modes) != 0 && errno == EINTR) {
  }
}

void EnterRawMode() {
  T.Raw = MakeRaw(T.Saved);
  SetModes(T.Raw);
  Record(UndoStep::RawMode);
}

void SendBytes(const char* Bytes, std::size_t Len);
void SendBytes(const std::string& Bytes) {
  SendBytes(Bytes.data(), Bytes.size());
}

// Only xterm's own entries ask for the mode: other terminals send
// Esc-prefixed Alt anyway, and may log or misread it.
void TurnOnAltEsc() {
  if (!AltEscModeFor(T.Caps)) return;
  T.Held += AltEscSave;
  T.Held += AltEscSet;
  T.HeldSteps[T.HeldCount++] = UndoStep::AltEsc;
}

// smkx or rmkx (On false), less its numeric keypad part (DECKPAM, ESC =, and
// DECKPNM, ESC >) for a terminal that calls itself xterm or PuTTY: PuTTY's
// application keypad sends NumLock, /, * and - as xterm's F1 to F4, and + as
// a comma, so a number typed there would lose them; an xterm's keypad types
// the same either way. The mode is left as the user had it.
void AppendKeypadMode(std::string& Out, bool On) {
  const std::size_t From = Out.size();
  AppendCap(Out, On ? CapString::Smkx : CapString::Rmkx);
  if (!StartsWith(T.Env.Term, "xterm") && !StartsWith(T.Env.Term, "putty")) return;
  const std::size_t At = Out.find(On ? "\x1b=" : "\x1b>", From);
  if (At != std::string::npos) Out.erase(At, 2);
}

// Keypad transmit mode, as curses programs set it: without it some
// terminals (st) send other strings for Del and Ins than their entry lists.
void TurnOnKeypad() {
  const std::size_t Before = T.Held.size();
  AppendKeypadMode(T.Held, true);
  if (T.Held.size() > Before) T.HeldSteps[T.HeldCount++] = UndoStep::Keypad;
}

void ReadWindowSize() {
  winsize W;
  std::memset(&W, 0, sizeof W);
  if (ioctl(T.OutFd, TIOCGWINSZ, &W) == 0) {
    T.Cols = W.ws_col;
    T.Rows = W.ws_row;
  } else {
    T.Cols = T.Rows = 0;
  }
  // 0 x 0 means the terminal does not know: assume it is the screen's size.
  T.Small = T.Cols > 0 && T.Rows > 0 && (T.Cols < MinWindowCols || T.Rows < MinWindowRows);
  T.ShowRows = T.Rows > 0 ? T.Rows : ScreenRows;
  T.Options.Outside = T.Cols > ScreenCols || T.Rows > ScreenRows;
  // The wrap after the screen's last column is the terminal's only where its
  // rows are as wide: a wider one goes on in the same row.
  T.Options.Wraps = T.Caps.Wraps && T.Cols == ScreenCols;
}

// --- waiting: the one place the host blocks ---

void DrainWake() {
  char Buf[64];
  while (read(T.WakeRead, Buf, sizeof Buf) > 0) {
  }
}

// What the handlers flagged. Nothing is written here (this runs inside a
// frame's write too): the next refresh draws everything again.
void TakeSignals() {
  if (T.ContFlag) {
    // The shell put its own modes back while we were stopped.
    T.ContFlag = 0;
    T.ContSeen = 0;  // one sent while the program ran stops no later Ctrl-Z
    SetModes(T.Raw);
    T.Resumed = true;
    ReadWindowSize();
    ResetRender(T.Render);
    T.NoticeCols = T.NoticeRows = -1;
  }
  if (T.WinchFlag) {
    T.WinchFlag = 0;
    bool WasSmall = T.Small;
    ReadWindowSize();
    ResetRender(T.Render);
    if (WasSmall != T.Small) T.NoticeCols = T.NoticeRows = -1;
  }
}

// Keys decoded and those queued for the program together stay within
// MaxHeldKeys: the newest are dropped. The bytes are still read and decoded,
// so what follows keeps its meaning. A bell says so, as it does for a
// character the decoder found no code for.
void KeepHeldBound() {
  if (T.Decoder.Refused) {
    T.Decoder.Refused = false;
    T.DroppedUnseen = true;
  }
  unsigned Queued = QueuedCodes();
  std::size_t Room = Queued < MaxHeldKeys ? MaxHeldKeys - Queued : 0;
  if (T.Typed.size() <= Room) return;
  T.Typed.resize(Room);
  T.DroppedUnseen = true;
}

// Keys wait to be read: a beep gives way to them.
bool KeysHeld() {
  return !T.Typed.empty() || QueuedCodes() > 0;
}

void ReadTyped() {
  std::uint8_t Buf[ReadChunk];
  ssize_t Got = read(T.ReadFd, Buf, sizeof Buf);
  if (Got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (Got <= 0) {
    T.InputGone = true;
    RaiseLost();
    return;
  }
  DecodeBytes(T.Decoder, Buf, static_cast<std::size_t>(Got), T.Typed);
  KeepHeldBound();
  // Fresh bytes: the Esc timer starts over.
  T.EscDeadline = DecoderWaiting(T.Decoder) ? NowMs() + EscTimeoutMs : -1;
}

// An Esc (or part of a character) that waited its time is decoded alone.
void ExpireEsc() {
  if (T.EscDeadline < 0 || NowMs() < T.EscDeadline) return;
  DecodeTimeout(T.Decoder, T.Typed);
  KeepHeldBound();
  T.EscDeadline = -1;
}

int PollTimeout(std::int64_t Until) {
  if (Until < 0) return -1;
  std::int64_t Left = Until - NowMs();
  return Left > 0 ? static_cast<int>(Left) : 0;
}

// Blocks until Until (a NowMs time, -1: no limit), a handler's wake-up, typed
// bytes, or, when ForRoom, room on the terminal to write. Bytes are decoded
// the moment they arrive and a lone Esc becomes a key when its time is up, so
// type-ahead keeps its timing whatever the program waits for. A key typed
// while the window is too small answers nothing the user can see: it is
// dropped, and a bell says so.
void WaitFor(std::int64_t Until, bool ForRoom) {
  pollfd P[4] = {{T.WakeRead, POLLIN, 0},
                 {ForRoom ? T.OutFd : -1, POLLOUT, 0},
                 {T.SignalFd, POLLIN, 0},
                 {T.ReadFd, POLLIN, 0}};
  bool Reading = !T.InputGone;
  std::int64_t Wake = Until;
  if (Reading && T.EscDeadline >= 0 && (Wake < 0 || T.EscDeadline < Wake)) Wake = T.EscDeadline;
  int R = poll(P, Reading ? 4 : 3, PollTimeout(Wake));
  if (R < 0 && errno != EINTR) {
    RaiseLost();
    return;
  }
  if (R > 0 && P[0].revents != 0) DrainWake();
  if (R > 0 && P[2].revents != 0) ReadQueued();
  bool WasSmall = T.Small;
  std::size_t Before = T.Typed.size();
  TakeSignals();
  if (R > 0 && Reading && P[3].revents != 0) ReadTyped();
  if (Reading) ExpireEsc();
  if (WasSmall && T.Typed.size() > Before) {
    T.Typed.resize(Before);
    T.DroppedUnseen = true;
  }
}

// Where the locale's set is not UTF-8 the terminal may still be: asked once,
// before the first frame. Keys typed before the answer are decoded after it,
// in the set it chose; an answer that comes later is dropped by the decoder
// as any terminal report is.
void AskWhetherUtf8() {
  if (!NeedUtf8Question(T.Set.Utf8, T.Options.LinuxConsole)) return;
  // Too small a window to hold the question on a row of its own.
  if (T.Rows == 1 || (T.Cols > 0 && T.Cols < 3)) return;
  SendBytes(Utf8Question, sizeof Utf8Question - 1);
  Utf8ReplyReader Reply;
  ResetUtf8Reply(Reply);
  Utf8Answer Answer = Utf8Answer::Waiting;
  const std::int64_t Deadline = NowMs() + Utf8ReplyTimeoutMs;
  while (Answer == Utf8Answer::Waiting && !BreakPending() && !LostPending()) {
    const int Left = PollTimeout(Deadline);
    if (Left == 0) break;
    pollfd P[2] = {{T.WakeRead, POLLIN, 0}, {T.ReadFd, POLLIN, 0}};
    int R = poll(P, 2, Left);
    if (R < 0 && errno != EINTR) break;
    if (R > 0 && P[0].revents != 0) DrainWake();
    if (R <= 0 || P[1].revents == 0) continue;
    std::uint8_t Buf[ReadChunk];
    ssize_t Got = read(T.ReadFd, Buf, sizeof Buf);
    if (Got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (Got <= 0) {
      T.InputGone = true;
      RaiseLost();
      break;
    }
    Answer = ReadUtf8Reply(Reply, Buf, static_cast<std::size_t>(Got));
  }
  if (Answer == Utf8Answer::Waiting) GiveUpUtf8Reply(Reply);
  SendBytes(Utf8QuestionErase, sizeof Utf8QuestionErase - 1);
  if (Answer == Utf8Answer::Utf8) BuildCharset(T.Set, "UTF-8");
  const auto* Typed = reinterpret_cast<const std::uint8_t*>(Reply.Typed.data());
  DecodeBytes(T.Decoder, Typed, Reply.Typed.size(), T.Typed);
  KeepHeldBound();
  T.EscDeadline = DecoderWaiting(T.Decoder) ? NowMs() + EscTimeoutMs : -1;
}

// Where the terminal is not UTF-8, lines and blocks the locale's set lacks
// go through the terminal's alternate character set, if its entry has one.
// Some terminals switch with SO and SI, which need the set made ready: at
// start, and after a stop, in case what ran meanwhile made it otherwise.
void EnableLineDrawing() {
  if (T.Set.AlternateOn[0] == '\0') return;
  const char* Enable = CapText(T.Caps, CapString::Enacs);
  if (*Enable != '\0' && std::strstr(Enable, "$<") == nullptr) {
    SendBytes(Enable, std::strlen(Enable));
  }
}

void UseLineDrawing() {
  UseAlternateSet(T.Set, CapText(T.Caps, CapString::Acsc), CapText(T.Caps, CapString::Smacs),
                  CapText(T.Caps, CapString::Rmacs));
  EnableLineDrawing();
  PrepareCursorBack();
}

// --- output ---

// Of the held modes' Left bytes, Sent more have gone out: once all have,
// their steps are recorded. What is left to go.
std::size_t RecordHeldOnceOut(std::size_t Left, std::size_t Sent) {
  if (Sent < Left) return Left - Sent;
  for (int I = 0; I < T.HeldCount; ++I) Record(T.HeldSteps[I]);
  T.HeldCount = 0;
  return 0;
}

// One frame's bytes, however long the terminal takes to take them; the keys
// typed meanwhile are read as they come.
void SendBytes(const char* Bytes, std::size_t Len) {
  // The held modes' bytes still to go out before their steps are recorded.
  std::size_t HeldLeft = 0;
  if (T.HeldCount > 0) {
    HeldLeft = T.Held.size();
    T.Held.append(Bytes, Len);
    Bytes = T.Held.data();
    Len = T.Held.size();
  }
  T.Writing = 1;
  if (HeldLeft > 0) PrepareCursorBack();
  while (Len > 0) {
    ssize_t N = write(T.OutFd, Bytes, Len);
    if (N > 0) {
      Bytes += N;
      Len -= static_cast<std::size_t>(N);
      T.GiveUpAt = -1;
      if (HeldLeft > 0) HeldLeft = RecordHeldOnceOut(HeldLeft, static_cast<std::size_t>(N));
    } else if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Ending()) {
        if (T.GiveUpAt < 0) T.GiveUpAt = NowMs() + EndingWriteMs;
        if (NowMs() >= T.GiveUpAt) break;
      }
      WaitFor(Ending() ? T.GiveUpAt : -1, true);
    } else if (N == 0 || errno != EINTR) {
      RaiseLost();
      break;
    }
  }
  T.Writing = 0;
  // Whatever of them did not go out is not sent again, nor undone.
  const bool Dropped = T.HeldCount > 0;
  T.HeldCount = 0;
  T.Held.clear();
  if (Dropped) PrepareCursorBack();
  if (T.StopDeferred) {
    T.StopDeferred = 0;
    raise(SIGTSTP);
  }
}

void ShowNotice() {
  if (T.NoticeCols == T.Cols && T.NoticeRows == T.Rows) return;
  std::string Lines;
  LayOutNotice(T.Cols, T.Rows, Lines);
  T.Out = NoticeClear;
  T.Out += Lines;
  // Noted before the write: a resize during it draws the notice again.
  T.NoticeCols = T.Cols;
  T.NoticeRows = T.Rows;
  T.NoticeUp = 1;
  ResetRender(T.Render);
  SendBytes(T.Out);
}

// The window holds the screen and nothing else, every row in its place: the
// terminal's own scroll then moves the rows as the screen's moved.
bool WindowIsScreen(const ShownRows& Rows) {
  return Rows.Count == ScreenRows && T.Rows == ScreenRows && T.Cols == ScreenCols;
}

// Only the cells the video memory noted as changed are taken and looked at;
// after a reset, all of them.
void DrawFrame() {
  if (!T.Render.FrontValid) {
    std::memcpy(T.Image.Cells, VideoMemory, VideoBytes);
  } else {
    for (int Y = 0; Y < ScreenRows; ++Y) {
      if (Changed[Y].From >= Changed[Y].To) continue;
      int At = 2 * (Y * ScreenCols + Changed[Y].From);
      std::memcpy(T.Image.Cells + At, VideoMemory + At, 2 * (Changed[Y].To - Changed[Y].From));
    }
  }
  T.Image.CursorX = CursorX;
  T.Image.CursorY = CursorY;
  T.Image.CursorStartLine = CursorStartLine;
  T.Image.CursorEndLine = CursorEndLine;
  // A shorter window shows the rows it has room for; when they change,
  // rows move, and the window is drawn afresh.
  ShownRows Now;
  ChooseShownRows(T.ShowRows, T.Image, T.Shown, Now);
  if (!SameRows(Now, T.Shown)) ResetRender(T.Render);
  T.Shown = Now;
  T.Options.Rows = Now.Count;
  // A window that shows every row takes the image as it is.
  const ScreenImage* Frame = &T.Image;
  const RowSpan* FrameChanged = Changed;
  RowSpan ViewChanged[ScreenRows];
  if (Now.Count < ScreenRows) {
    if (!T.Render.FrontValid) GatherImage(T.Image, Now, T.View);
    GatherChanges(T.Image, Changed, Now, T.View, ViewChanged);
    Frame = &T.View;
    FrameChanged = ViewChanged;
  }
  T.Out.clear();
  RenderFrame(T.Render, *Frame, FrameChanged, WindowIsScreen(Now) ? ScrolledRows : 0, T.Options,
              T.Out);
  ForgetChanges();
  T.NoticeUp = 0;
  if (!T.Out.empty()) SendBytes(T.Out);
}

// Back from Ctrl-Z: the modes the shell does not know about, sent again.
void SendModesAgain() {
  T.Resumed = false;
  if (Recorded(UndoStep::AltEsc)) SendBytes(AltEscSet);
  EnableLineDrawing();
  if (Recorded(UndoStep::Keypad)) {
    T.Out.clear();
    AppendKeypadMode(T.Out, true);
    SendBytes(T.Out);
  }
}

void CloseWakePipe() {
  close(T.WakeRead);
  close(T.WakeWrite);
  T.WakeRead = T.WakeWrite = -1;
}

void CloseOutput() {
  if (T.OutFd != STDOUT_FILENO) close(T.OutFd);
  T.OutFd = STDOUT_FILENO;
}

void CloseInput() {
  if (T.ReadFd != STDIN_FILENO) close(T.ReadFd);
  T.ReadFd = STDIN_FILENO;
}

void Undo(UndoStep Step) {
  switch (Step) {
    case UndoStep::AltEsc:
      SendBytes(AltEscRestore);
      break;
    case UndoStep::Keypad:
      T.Out.clear();
      AppendKeypadMode(T.Out, false);
      SendBytes(T.Out);
      break;
    case UndoStep::RawMode:
      SetModes(T.Saved);
      break;
    case UndoStep::Handlers:
      RestoreHandlers();
      break;
    case UndoStep::Output:
      CloseOutput();
      break;
    case UndoStep::Input:
      CloseInput();
      break;
    case UndoStep::WakePipe:
      CloseWakePipe();
      break;
  }
}

}  // namespace

bool StartHost() {
  if (T.Started) return true;
  ResetVideo();
  if (!HaveTerminal()) return false;
  ReadEnvironment();
  if (!AcceptTerminalType()) return false;
  ResetState();
  OpenWakePipe();
  OpenOutput();
  OpenInput();
  InstallHandlers();  // before any setting changes, so that each is undone
  EnterRawMode();
  TurnOnAltEsc();
  TurnOnKeypad();
  ReadWindowSize();
  AskWhetherUtf8();
  UseLineDrawing();
  T.Started = true;
  return true;
}

void RefreshHost() {
  if (!T.Started) return;
  TakeSignals();
  if (T.Resumed) SendModesAgain();
  if (T.Small) {
    ShowNotice();
  } else {
    DrawFrame();
  }
}

KeyWait WaitHostKeys(std::vector<DecodedKey>& Keys) {
  if (!T.Started) return KeyWait::Lost;
  bool Draw = true;
  for (;;) {
    if (BreakPending()) return KeyWait::Break;
    if (LostPending()) return KeyWait::Lost;
    if (Draw) RefreshHost();
    if (LostPending()) return KeyWait::Lost;
    if (T.DroppedUnseen) {
      T.DroppedUnseen = false;
      SendBytes(Bell, sizeof Bell - 1);
    }
    // Keys typed before the window shrank wait for it to grow.
    if (!T.Small && !T.Typed.empty()) {
      Keys.insert(Keys.end(), T.Typed.begin(), T.Typed.end());
      T.Typed.clear();
      return KeyWait::Key;
    }
    WaitFor(-1, false);
    // Keys that came during this wait follow the frame already shown: one
    // frame per key, also where every frame is drawn in full.
    Draw = T.Small || T.Typed.empty();
  }
}

namespace {
void SleepMs(unsigned Ms) {
  timespec Left{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
  while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
  }
}
}  // namespace

void HostWaitMs(unsigned Ms) {
  if (!T.Started) {
    SleepMs(Ms);
    return;
  }
  // A beep (a wait while a tone sounds) ends as soon as a key waits: the
  // program never falls behind the keyboard.
  std::int64_t Until = NowMs() + Ms;
  while (NowMs() < Until && !LostPending() && !(T.Sounding && KeysHeld())) WaitFor(Until, false);
}

void HostPauseMs(unsigned Ms) {
  if (!T.Started) {
    SleepMs(Ms);
    return;
  }
  std::int64_t Until = NowMs() + Ms;
  while (NowMs() < Until && !LostPending()) WaitFor(Until, false);
}

void HostToneOn(unsigned Hz) {
  if (!T.Started || Hz == 0) return;
  if (T.LinuxVt) {
    unsigned long Divisor = TimerHz / Hz;
    if (ioctl(InFd, KIOCSOUND, Divisor) == 0) {
      T.SpeakerOn = Divisor != 0;
      T.Sounding = true;
      return;
    }
  }
  // No speaker to drive: one bell for each tone that starts after silence,
  // beeps in quick succession merged into one.
  if (!T.Sounding && NowMs() - T.LastBellMs >= BellMergeMs) {
    RefreshHost();
    SendBytes(Bell, sizeof Bell - 1);
    T.LastBellMs = NowMs();
  }
  T.Sounding = true;
}

void HostToneOff() {
  if (!T.Started) return;
  if (T.SpeakerOn) ioctl(InFd, KIOCSOUND, 0);
  T.SpeakerOn = 0;
  T.Sounding = false;
}

void ShutDownHost() {
  if (!T.Started) return;
  // Those of the program's own writes are dropped before the mask lets them in.
  if (T.SignalFd >= 0) ReadQueued();
  HostToneOff();
  RefreshHost();
  T.Out.clear();
  RenderRestore(T.Render, T.Options, T.Out);
  // Told to end, left with the notice up, or in a window with room beside or
  // below the form: the shell's prompt starts a line of its own below what
  // the program showed, in the terminal's own colours.
  if (T.NoticeUp) {
    T.Out += BelowNotice;
  } else if (T.EndAsked || T.Options.Outside) {
    T.Out += BelowForm;
  }
  SendBytes(T.Out);
  for (int I = T.UndoCount - 1; I >= 0; --I) Undo(T.Undo[I]);
  T.UndoCount = 0;
  T.Started = false;
}

}  // namespace platform
