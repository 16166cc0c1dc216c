// The program on a pty of the test's own, for the tests that need to see
// the bytes it writes, the pty's settings, or the end its parent sees.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/tempdir.h"

namespace e2e {

// How many descriptors the poll holds that the process sleeps in, from
// /proc; -1 when it is in none (running, or in another call).
inline long PollingFds(pid_t Pid) {
  std::ifstream F("/proc/" + std::to_string(Pid) + "/syscall");
  long Number = -1;
  std::string Fds, Count;
  if (!(F >> Number >> Fds >> Count)) return -1;
  if (Number != SYS_poll && Number != SYS_ppoll) return -1;
  return std::strtol(Count.c_str(), nullptr, 16);
}

// How many bytes the process has read so far, from /proc; -1 unknown.
inline long long BytesRead(pid_t Pid) {
  std::ifstream F("/proc/" + std::to_string(Pid) + "/io");
  std::string Line;
  while (std::getline(F, Line)) {
    if (Line.rfind("rchar:", 0) == 0) return std::strtoll(Line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Whether Sig is pending for the whole process (a kill's), from /proc.
inline bool Pending(pid_t Pid, int Sig) {
  std::ifstream F("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(F, Line)) {
    if (Line.rfind("ShdPnd:", 0) == 0) {
      unsigned long long Mask = std::strtoull(Line.c_str() + 7, nullptr, 16);
      return (Mask >> (Sig - 1) & 1) != 0;
    }
  }
  return false;
}

// In a child: the program started on the pty's Slave in Dir, as a terminal
// would start it (xterm, UTF-8), with Env set on top.
[[noreturn]] inline void ExecProgramOn(
    int Slave, const std::string& Dir,
    const std::vector<std::pair<std::string, std::string>>& Env = {}) {
  dup2(Slave, 0);
  dup2(Slave, 1);
  int Null = open("/dev/null", O_WRONLY);
  dup2(Null, 2);
  if (chdir(Dir.c_str()) != 0) _exit(126);
  setenv("TERM", "xterm", 1);
  setenv("LANG", "C.UTF-8", 1);
  for (const auto& [Name, Value] : Env) setenv(Name.c_str(), Value.c_str(), 1);
  execl(ProgramPath().c_str(), ProgramPath().c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The program on a pty whose other end the test holds, as the child of the
// test itself, so that waitpid tells an exit from a death by a signal.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTempDir("nlk-e2e");
    ASSERT_FALSE(Dir.empty());
    ASSERT_TRUE(OpenPty(Master, Slave));
    winsize W{PaneRows, PaneCols, 0, 0};
    ASSERT_EQ(ioctl(Master, TIOCSWINSZ, &W), 0);
  }
  void TearDown() override {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    close(Master);
    close(Slave);
    std::remove((Dir + "/NLK.APP").c_str());
    rmdir(Dir.c_str());
  }

  // OwnGroup: the child leads a process group of its own, whose parent (the
  // test) is outside it, so the group is not orphaned and a SIGTSTP stops it.
  void Spawn(bool OwnGroup = false) {
    Pid = fork();
    if (Pid == 0) {
      if (OwnGroup) setpgid(0, 0);
      if (Traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      // What a launcher hands down across exec: signals ignored, signals held.
      for (int Sig : IgnoredAtStart) signal(Sig, SIG_IGN);
      sigset_t Mask;
      sigemptyset(&Mask);
      for (int Sig : HeldAtStart) sigaddset(&Mask, Sig);
      sigprocmask(SIG_BLOCK, &Mask, nullptr);
      ExecProgramOn(Slave, Dir, ExtraEnv);
    }
  }

  // Reads what the program writes until Text has come, or for Ms when Text is
  // empty; the reading also keeps the pty from filling up.
  bool ReadUntil(const std::string& Text, int Ms) {
    for (int Waited = 0; Waited < Ms; Waited += 10) {
      ReadOnce(10);
      if (!Text.empty() && Output.find(Text) != std::string::npos) return true;
    }
    return Text.empty();
  }

  // One read of what has come within Ms; false when nothing came.
  bool ReadOnce(int Ms) {
    char Buf[4096];
    pollfd P{Master, POLLIN, 0};
    if (poll(&P, 1, Ms) <= 0) return false;
    ssize_t N = read(Master, Buf, sizeof Buf);
    if (N <= 0) return false;
    Output.append(Buf, static_cast<std::size_t>(N));
    return true;
  }

  // Writes all of Bytes, reading the program's output meanwhile so that it
  // never waits on a full pty.
  bool WriteAll(const std::string& Bytes) {
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
      pollfd P{Master, POLLIN | POLLOUT, 0};
      if (poll(&P, 1, 1000) <= 0) return false;
      if ((P.revents & POLLIN) != 0) ReadOnce(0);
      if ((P.revents & POLLOUT) == 0) continue;
      ssize_t N = write(Master, Bytes.data() + Done, Bytes.size() - Done);
      if (N > 0) Done += static_cast<std::size_t>(N);
      if (N < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    return true;
  }

  // From the title screen to the field editor of the BBS's description, as a
  // sysop types it: a new application, no contact details, nodes and hub.
  bool AnswerUpToTheDescription() {
    std::string Keys = "\rn" + std::string(10, '\r') + "yyyyyyyyy\r2\rb\ryd\r1\ro\rnh\r";
    return WriteAll(Keys) && ReadUntil("Provide one line of text", DefaultTimeoutMs);
  }

  // The child's peak resident memory in KiB; -1 when it cannot be read.
  long PeakKib() {
    std::ifstream F("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(F, Line)) {
      if (Line.rfind("VmHWM:", 0) == 0) return std::strtol(Line.c_str() + 6, nullptr, 10);
    }
    return -1;
  }

  // The child's end, within a few seconds.
  bool Reap(int& Status) {
    for (int Tries = 0; Tries < 500; ++Tries) {
      ReadUntil("", 10);
      if (waitpid(Pid, &Status, WNOHANG) == Pid) {
        Pid = -1;
        // The last bytes may still sit in the pty after the exit: the test
        // holds the slave open, so no end of file says they are all read.
        while (ReadOnce(100)) {
        }
        return true;
      }
    }
    return false;
  }

  std::string Dir;
  int Master = -1, Slave = -1;
  pid_t Pid = -1;
  std::string Output;
  std::vector<std::pair<std::string, std::string>> ExtraEnv;  // set for the program alone
  std::vector<int> IgnoredAtStart;                            // ignored when it starts
  std::vector<int> HeldAtStart;                               // blocked when it starts
  bool Traced = false;  // stopped at its exec, for the test to trace
};

}  // namespace e2e
