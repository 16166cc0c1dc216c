// tmux paints erased cells in the pen's background although its entries do
// not say so: the program erases there as on xterm, with xterm's very bytes,
// and every cell still shows its colour. The colours are read back through
// a tmux client of the test's own, since capture-pane reports a cell that was
// only ever erased in default colours, whatever tmux paints there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* NamePrompt = "Your Full Name: ";
constexpr int Blue = 4;  // ANSI number of the PC's blue
constexpr int QuietMs = 300;

bool TitleComplete(const Screen& Sc) {
  return RowText(Sc, 25) == Prompt && Sc.CursorY == 24;
}

// The name question with Typed as its answer so far.
std::function<bool(const Screen&)> NameShows(const std::string& Typed) {
  return [Typed](const Screen& Sc) {
    // A row is read without its trailing blanks.
    std::string Shows = std::string(NamePrompt) + Typed;
    while (Shows.back() == ' ') Shows.pop_back();
    return ScreenContains(Sc, Shows);
  };
}

// The first questionnaire screen with a name begun: a clear of the whole
// screen, then short erases and writes. Each key goes once the answer to
// the one before is on the screen: keys that come together may share a
// frame, and the bytes would then differ with the timing alone.
bool ToNameQuestion(Session& S) {
  if (!WaitUntil(S, TitleComplete, nullptr, DefaultTimeoutMs, "the title screen") ||
      !RecordOutput(S, "output") || !SendKeys(S, {"Enter"}) ||
      !WaitUntil(
          S, [](const Screen& Sc) { return ScreenContains(Sc, "Application:"); }, nullptr,
          DefaultTimeoutMs, "the first question") ||
      !SendText(S, "n") ||
      !WaitUntil(S, NameShows(""), nullptr, DefaultTimeoutMs, "the name question")) {
    return false;
  }
  const std::string Name = "Pat";
  for (std::size_t I = 1; I <= Name.size(); ++I) {
    if (!SendText(S, Name.substr(I - 1, 1)) ||
        !WaitUntil(S, NameShows(Name.substr(0, I)), nullptr, DefaultTimeoutMs, "the name typed")) {
      return false;
    }
  }
  return true;
}

// The bytes recorded once they stop growing.
bool SettledOutput(Session& S, std::string& Output) {
  std::string Last = "-";
  for (int Tries = 0; Tries < 50; ++Tries) {
    if (!ReadFile(DirFile(S, "output"), Output)) return false;
    if (Output == Last && !Output.empty()) return true;
    Last = Output;
    std::this_thread::sleep_for(std::chrono::milliseconds(QuietMs / 3));
  }
  ADD_FAILURE() << "the recorded output never settled";
  return false;
}

bool AllBlue(const termmodel::TermModel& M) {
  for (int Y = 0; Y < PaneRows; ++Y) {
    for (int X = 0; X < PaneCols; ++X) {
      if (termmodel::CellAt(M, X, Y).TermBg != Blue) return false;
    }
  }
  return true;
}

std::string ModelRows(const termmodel::TermModel& M) {
  std::ostringstream Out;
  for (int Y = 0; Y < PaneRows; ++Y) {
    Out << Y + 1 << ": ";
    for (int X = 0; X < PaneCols; ++X) {
      termmodel::ModelCell C = termmodel::CellAt(M, X, Y);
      Out << (C.TermBg == Blue ? (C.Ch == U' ' ? '.' : 'x') : '#');
    }
    Out << "\n";
  }
  return "(. blue blank, x blue text, # any other background)\n" + Out.str();
}

// What tmux shows of the pane: a client attached on a pty of the test's own,
// an xterm with bce, whose output the terminal model plays until every cell
// is blue or the client has gone quiet.
::testing::AssertionResult ShownAllBlueByClient(const Session& S) {
  int Master, Slave;
  if (!OpenPty(Master, Slave)) return ::testing::AssertionFailure() << "no pty";
  winsize Size{static_cast<unsigned short>(PaneRows), static_cast<unsigned short>(PaneCols), 0, 0};
  ioctl(Slave, TIOCSWINSZ, &Size);
  const char* Path = std::getenv("PATH");
  std::string PathVar = std::string("PATH=") + (Path != nullptr ? Path : "/usr/bin:/bin");
  std::string HomeVar = "HOME=" + S.Dir;
  pid_t Pid = fork();
  if (Pid == 0) {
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
  close(Slave);
  termmodel::TermModel M;
  termmodel::OpenModel(M, PaneCols, PaneRows, true);
  bool Blue = false;
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DefaultTimeoutMs);
  while (!Blue && std::chrono::steady_clock::now() < Deadline) {
    pollfd P{Master, POLLIN, 0};
    if (poll(&P, 1, QuietMs) <= 0) continue;
    char Buf[4096];
    ssize_t Got = read(Master, Buf, sizeof Buf);
    if (Got <= 0) break;
    termmodel::FeedModel(M, std::string_view(Buf, static_cast<std::size_t>(Got)));
    Blue = AllBlue(M);
  }
  if (Pid > 0) {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
  close(Master);
  ::testing::AssertionResult Result = ::testing::AssertionSuccess();
  if (Pid < 0) {
    Result = ::testing::AssertionFailure() << "cannot start a tmux client";
  } else if (!Blue) {
    Result = ::testing::AssertionFailure() << "cells the client shows not blue:\n" << ModelRows(M);
  }
  termmodel::CloseModel(M);
  return Result;
}

class TmuxBce : public ::testing::Test {
 protected:
  void TearDown() override {
    StopSession(Xterm);
    StopSession(Tmux);
  }
  Session Xterm, Tmux;
};

TEST_F(TmuxBce, ErasedCellsShowTheirColourAndTheBytesAreXterms) {
  // The same program told it runs on xterm, which has bce: tmux shows those
  // bytes as well.
  ASSERT_TRUE(StartScript(
      Xterm, "unset TMUX TMUX_PANE\nexport TERM=xterm-256color\nexec " + ProgramCommand() + "\n"));
  ASSERT_TRUE(ToNameQuestion(Xterm));
  std::string XtermBytes;
  ASSERT_TRUE(SettledOutput(Xterm, XtermBytes));

  ASSERT_TRUE(StartProgram(Tmux));
  ASSERT_TRUE(ToNameQuestion(Tmux));
  std::string TmuxBytes;
  ASSERT_TRUE(SettledOutput(Tmux, TmuxBytes));
  EXPECT_EQ(TmuxBytes, XtermBytes);
  EXPECT_TRUE(ShownAllBlueByClient(Tmux));
}

}  // namespace
}  // namespace e2e
