// Signals as a launcher, a shell and job control hand them to the program:
// ignored or held at start, SIGCONT at any moment, and the stop handler's
// restore raced by a resume and by a shell that took the terminal back. Each
// race is made to happen every time, at the point it names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/tmux_harness.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* FirstQuestion = "(N)ew";
// xterm's keypad transmit mode off (its numeric keypad is left numeric, so
// no ESC > goes with it).
constexpr char KeypadOff[] = "\x1b[?1l";

class SignalTest : public PtyTest {
 protected:
  // Until the program stops (true, Status set) or Ms pass, reading meanwhile.
  bool StopsWithin(int Ms, int& Status) {
    for (int Waited = 0; Waited < Ms; Waited += 10) {
      if (waitpid(Pid, &Status, WUNTRACED | WNOHANG) == Pid) return WIFSTOPPED(Status);
      ReadUntil("", 10);
    }
    return false;
  }

  // A signal that the program answers with a full redraw: the title again.
  bool Redraws(int Sig) {
    Output.clear();
    return kill(Pid, Sig) == 0 && ReadUntil(Prompt, DefaultTimeoutMs);
  }

  // Ctrl-Z's SIGTSTP stops the program, by that signal.
  ::testing::AssertionResult StopsOnCtrlZ() {
    int Status = 0;
    if (kill(Pid, SIGTSTP) != 0) return ::testing::AssertionFailure() << "kill";
    if (!StopsWithin(3000, Status)) return ::testing::AssertionFailure() << "did not stop";
    if (WSTOPSIG(Status) != SIGTSTP) {
      return ::testing::AssertionFailure() << "stopped by " << sigabbrev_np(WSTOPSIG(Status));
    }
    return ::testing::AssertionSuccess();
  }
};

// A signal the launcher ignored (trap '' in the shell, nohup) or held in the
// mask it hands down: the program neither ends nor gives the terminal back,
// and takes the next key in raw mode; one held stays pending, as it was.
struct LauncherCase {
  const char* Name;
  int Signal;
  bool Held;  // else ignored
};

void PrintTo(const LauncherCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class LauncherSignalTest : public SignalTest, public ::testing::WithParamInterface<LauncherCase> {};

TEST_P(LauncherSignalTest, LeavesTheProgramRunningInRawMode) {
  const LauncherCase& C = GetParam();
  (C.Held ? HeldAtStart : IgnoredAtStart).push_back(C.Signal);
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  termios During, After;
  ASSERT_EQ(tcgetattr(Slave, &During), 0);
  Output.clear();
  ASSERT_EQ(kill(Pid, C.Signal), 0);
  // Written after the signal was sent: the program sees the signal first.
  ASSERT_EQ(write(Master, "x", 1), 1);
  EXPECT_TRUE(ReadUntil(FirstQuestion, DefaultTimeoutMs)) << "the key was not taken";
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, WNOHANG), 0) << "the program ended, status " << Status;
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_TRUE(SameModes(During, After)) << "raw mode given up";
  EXPECT_EQ(Output.find(KeypadOff), std::string::npos) << "the terminal was given back";
  EXPECT_EQ(Pending(Pid, C.Signal), C.Held);
}

INSTANTIATE_TEST_SUITE_P(Signals, LauncherSignalTest,
                         ::testing::Values(LauncherCase{"IgnoredQuit", SIGQUIT, false},
                                           LauncherCase{"IgnoredUsr1", SIGUSR1, false},
                                           LauncherCase{"IgnoredPipe", SIGPIPE, false},
                                           LauncherCase{"IgnoredInt", SIGINT, false},
                                           LauncherCase{"IgnoredTerm", SIGTERM, false},
                                           LauncherCase{"IgnoredHup", SIGHUP, false},
                                           LauncherCase{"IgnoredTrap", SIGTRAP, false},
                                           LauncherCase{"HeldUsr1", SIGUSR1, true},
                                           LauncherCase{"HeldQuit", SIGQUIT, true}),
                         [](const ::testing::TestParamInfo<LauncherCase>& I) {
                           return std::string(I.param.Name);
                         });

// A SIGCONT while the program runs (kill -CONT, or bg and then fg) leaves
// the next Ctrl-Z as it was: it stops the program.
TEST_F(SignalTest, CtrlZAfterASigcontWhileRunningStillStops) {
  Spawn(true);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_TRUE(Redraws(SIGCONT));
  ASSERT_TRUE(StopsOnCtrlZ()) << "after a kill -CONT";
  ASSERT_TRUE(Redraws(SIGCONT));  // bg
  ASSERT_TRUE(Redraws(SIGCONT));  // fg
  ASSERT_TRUE(StopsOnCtrlZ()) << "after bg and fg";
  ASSERT_TRUE(Redraws(SIGCONT));
}

// The fg comes while the stop handler still gives the terminal back: held
// there every time by output stopped, so that its write waits for room. The
// program must go on, not stop for an fg already spent.
TEST_F(SignalTest, SigcontDuringTheStopHandlersRestoreIsNotLost) {
  Spawn(true);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  ASSERT_EQ(tcflow(Slave, TCOOFF), 0);
  ASSERT_EQ(kill(Pid, SIGTSTP), 0);
  bool InRestore = false;
  for (int Tries = 0; Tries < 300 && !InRestore; ++Tries) {
    usleep(10 * 1000);
    InRestore = PollingFds(Pid) == 1;
  }
  ASSERT_TRUE(InRestore) << "the stop handler never waited to write";
  ASSERT_EQ(kill(Pid, SIGCONT), 0);
  // Taken once it is no longer pending and the handler waits again.
  bool Taken = false;
  for (int Tries = 0; Tries < 300 && !Taken; ++Tries) {
    usleep(10 * 1000);
    Taken = !Pending(Pid, SIGCONT) && PollingFds(Pid) == 1;
  }
  ASSERT_TRUE(Taken) << "the SIGCONT was not taken";
  Output.clear();
  ASSERT_EQ(tcflow(Slave, TCOON), 0);
  int Status = 0;
  EXPECT_FALSE(StopsWithin(500, Status)) << "stopped after the fg had come";
  EXPECT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << "no redraw after the fg";
  EXPECT_NE(Output.find(KeypadOff), std::string::npos) << "the terminal was not given back";
}

// Until the traced program has just returned from its first write to the
// pty that put bytes out (the start-up modes and the first frame, in one
// write), stopped there; false when it never does.
bool StopAfterTheFirstWrite(pid_t Pid, const std::string& Pty) {
  int Status = 0;
  if (waitpid(Pid, &Status, 0) != Pid || !WIFSTOPPED(Status)) return false;  // at its exec
  if (ptrace(PTRACE_SETOPTIONS, Pid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    return false;
  }
  bool ToPty = false;
  int Pass = 0;  // a signal stop's signal, handed on
  for (int Stops = 0; Stops < 100000; ++Stops) {
    if (ptrace(PTRACE_SYSCALL, Pid, 0, Pass) != 0) return false;
    if (waitpid(Pid, &Status, 0) != Pid || !WIFSTOPPED(Status)) return false;
    Pass = WSTOPSIG(Status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(Status);
    if (Pass != 0) continue;
    __ptrace_syscall_info Info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, Pid, sizeof Info, &Info) <= 0) return false;
    if (Info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      ToPty = false;
      if (Info.entry.nr == SYS_write) {
        char Link[256];
        const std::string Fd = "/proc/" + std::to_string(Pid) + "/fd/" +
                               std::to_string(static_cast<long long>(Info.entry.args[0]));
        const ssize_t N = readlink(Fd.c_str(), Link, sizeof Link - 1);
        ToPty = N > 0 && std::string(Link, static_cast<std::size_t>(N)) == Pty;
      }
    } else if (Info.op == PTRACE_SYSCALL_INFO_EXIT && ToPty && Info.exit.rval > 0) {
      return true;
    }
  }
  return false;
}

// A crash signal that comes as the first frame's write returns, its bytes
// all out, the modes they set on the terminal: the handler's restore must
// undo those too. The program is traced to that very point.
TEST_F(SignalTest, CrashSignalAsTheFirstFrameIsOutUndoesItsModes) {
  const char* Name = ttyname(Slave);
  ASSERT_NE(Name, nullptr);
  Traced = true;
  Spawn();
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(StopAfterTheFirstWrite(Pid, Name)) << "never traced to its first write";
  ASSERT_EQ(kill(Pid, SIGSEGV), 0);
  ASSERT_EQ(ptrace(PTRACE_DETACH, Pid, 0, 0), 0);
  int Status = 0;
  ASSERT_TRUE(Reap(Status));
  ASSERT_TRUE(WIFSIGNALED(Status)) << "status " << Status;
  EXPECT_EQ(WTERMSIG(Status), SIGSEGV);
  const std::size_t On = Output.rfind("\x1b[?1h");
  ASSERT_NE(On, std::string::npos) << "the first frame did not set keypad mode";
  EXPECT_NE(Output.find(KeypadOff, On), std::string::npos) << "keypad mode left on";
  EXPECT_NE(Output.find("\x1b[?1036r", On), std::string::npos) << "Alt mode left on";
}

// The fg comes even earlier: SIGTSTP taken from the queue, its handler set
// up, and SIGCONT delivered on top of it, so that the resume's handler runs
// before the stop handler's first line. Traced to that order every time.
TEST_F(SignalTest, SigcontBeforeTheStopHandlersFirstLineIsNotLost) {
  Traced = true;
  Spawn(true);
  ASSERT_GT(Pid, 0);
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);  // at its exec
  ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, Pid, 0, PTRACE_O_EXITKILL), 0);
  ASSERT_EQ(ptrace(PTRACE_CONT, Pid, 0, 0), 0);
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  Output.clear();
  // Each signal stops the traced program as it is taken for delivery.
  ASSERT_EQ(kill(Pid, SIGTSTP), 0);
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFSTOPPED(Status) && WSTOPSIG(Status) == SIGTSTP) << "status " << Status;
  ASSERT_EQ(kill(Pid, SIGCONT), 0);
  ASSERT_EQ(ptrace(PTRACE_CONT, Pid, 0, SIGTSTP), 0);
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFSTOPPED(Status) && WSTOPSIG(Status) == SIGCONT) << "status " << Status;
  ASSERT_EQ(ptrace(PTRACE_DETACH, Pid, 0, SIGCONT), 0);
  EXPECT_FALSE(StopsWithin(500, Status)) << "stopped after the fg had come";
  EXPECT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << "no redraw after the fg";
}

// A shell in miniature on the pty as its controlling terminal, with the
// program as its foreground job; the test tells it when to act through a
// pipe, and it answers with the job's pid and each status waitpid gives.
struct JobShell {
  pid_t Shell = -1;
  pid_t Job = -1;
  int ToShell = -1;
  int FromShell = -1;
};

// What the shell does at each word of the test, in order.
enum ShellStep : char { TakeTerminalAndStop = 's', Resume = 'f' };

[[noreturn]] void RunShell(int Slave, const std::string& Dir, int In, int Out) {
  setsid();
  if (ioctl(Slave, TIOCSCTTY, 0) != 0) _exit(120);
  // As shells do: tcsetpgrp from the background, unstopped.
  signal(SIGTTOU, SIG_IGN);
  pid_t Job = fork();
  if (Job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    ExecProgramOn(Slave, Dir);
  }
  setpgid(Job, Job);
  tcsetpgrp(Slave, Job);
  (void)!write(Out, &Job, sizeof Job);
  char Step;
  while (read(In, &Step, 1) == 1) {
    if (Step == TakeTerminalAndStop) {
      tcsetpgrp(Slave, getpgrp());
      kill(Job, SIGTSTP);
    } else {
      tcsetpgrp(Slave, Job);
      kill(-Job, SIGCONT);
    }
    int Status = 0;
    if (waitpid(Job, &Status, WUNTRACED) != Job) _exit(121);
    (void)!write(Out, &Status, sizeof Status);
    if (!WIFSTOPPED(Status)) _exit(0);
  }
  _exit(0);
}

class JobShellTest : public SignalTest {
 protected:
  void TearDown() override {
    if (J.Job > 0) kill(J.Job, SIGKILL);
    if (J.Shell > 0) {
      kill(J.Shell, SIGKILL);
      waitpid(J.Shell, nullptr, 0);
    }
    close(J.ToShell);
    close(J.FromShell);
    SignalTest::TearDown();
  }

  bool StartJob() {
    int Down[2], Up[2];
    if (pipe(Down) != 0 || pipe(Up) != 0) return false;
    J.Shell = fork();
    if (J.Shell == 0) {
      close(Down[1]);
      close(Up[0]);
      close(Master);
      RunShell(Slave, Dir, Down[0], Up[1]);
    }
    close(Down[0]);
    close(Up[1]);
    J.ToShell = Down[1];
    J.FromShell = Up[0];
    return J.Shell > 0 && Answer(&J.Job, sizeof J.Job);
  }

  // The shell's answer, reading the program's output meanwhile.
  bool Answer(void* Into, std::size_t Size) {
    for (int Waited = 0; Waited < DefaultTimeoutMs; Waited += 10) {
      pollfd P{J.FromShell, POLLIN, 0};
      if (poll(&P, 1, 0) == 1) return read(J.FromShell, Into, Size) == static_cast<ssize_t>(Size);
      ReadUntil("", 10);
    }
    return false;
  }

  bool Tell(ShellStep Step) {
    char S = Step;
    return write(J.ToShell, &S, 1) == 1;
  }

  JobShell J;
};

// The shell has taken the terminal back (as bash does when Ctrl-Z stopped a
// `sh -c` around the program too) before the program's stop handler restores
// it: with TOSTOP set, both its write and its tcsetattr would stop it by
// SIGTTOU. It must stop by the SIGTSTP alone, with the terminal as it was,
// and go on at fg.
TEST_F(JobShellTest, StopHandlerRestoresAfterTheShellTookTheTerminal) {
  termios Before, After;
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  Before.c_lflag |= TOSTOP;
  ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Before), 0);
  ASSERT_TRUE(StartJob());
  ASSERT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << Output;
  Output.clear();
  int Status = 0;
  ASSERT_TRUE(Tell(TakeTerminalAndStop));
  ASSERT_TRUE(Answer(&Status, sizeof Status));
  ASSERT_TRUE(WIFSTOPPED(Status)) << "status " << Status;
  EXPECT_EQ(WSTOPSIG(Status), SIGTSTP) << "stopped by " << sigabbrev_np(WSTOPSIG(Status));
  ReadUntil("", 100);
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_TRUE(SameModes(Before, After)) << "the terminal was not given back";
  EXPECT_NE(Output.find(KeypadOff), std::string::npos);

  Output.clear();
  ASSERT_TRUE(Tell(Resume));
  EXPECT_TRUE(ReadUntil(Prompt, DefaultTimeoutMs)) << "no redraw after fg";
  ASSERT_EQ(kill(J.Job, SIGTERM), 0);
  ASSERT_TRUE(Answer(&Status, sizeof Status));
  ASSERT_TRUE(WIFEXITED(Status)) << "status " << Status;
  EXPECT_EQ(WEXITSTATUS(Status), 255);
}

}  // namespace
}  // namespace e2e
