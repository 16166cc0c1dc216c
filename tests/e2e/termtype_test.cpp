// The program on terminals of each type, in a pseudo-terminal of its own:
// refused before a single byte reaches a terminal that cannot place the
// cursor, and drawn with what each terminfo entry promises elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/privilege.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminfo.h"
#include "tests/support/vterm_screen.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Scratch {
  std::string Dir = testsupport::MakeTempDir("nlk-e2e");
  ~Scratch() {
    if (Dir.empty()) return;
    unlink((Dir + "/NLK.APP").c_str());
    rmdir(Dir.c_str());
  }
};

// ---- No cursor addressing: refused untouched --------------------------------------

struct RefusalCase {
  const char* Name;
  std::vector<std::string> EnvArgs;  // for env(1), before the program
  const char* Line;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, OneLineExitOneTerminalUntouched) {
  const RefusalCase& C = GetParam();
  Scratch D;
  ASSERT_FALSE(D.Dir.empty());
  int Master = -1, Slave = -1;
  ASSERT_TRUE(OpenPty(Master, Slave));
  termios Before;
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);

  std::vector<std::string> Argv = {"env"};
  Argv.insert(Argv.end(), C.EnvArgs.begin(), C.EnvArgs.end());
  Argv.push_back(ProgramPath());
  Spawned R;
  ASSERT_TRUE(RunCommand(Argv, D.Dir, R, Slave, Slave));
  EXPECT_EQ(R.Code, 1);
  EXPECT_EQ(R.Stderr, C.Line);
  EXPECT_FALSE(FileExists(D.Dir + "/NLK.APP"));
  EXPECT_TRUE(TerminalUntouched(Master, Slave, Before));
  close(Slave);
  close(Master);
}

INSTANTIATE_TEST_SUITE_P(
    NoCursorAddressing, RefusalTest,
    ::testing::Values(
        RefusalCase{
            "Dumb", {"TERM=dumb"}, "nlkapp: terminal type \"dumb\" cannot place the cursor\n"},
        RefusalCase{"DumbWithoutColour",
                    {"TERM=dumb", "NO_COLOR=1"},
                    "nlkapp: terminal type \"dumb\" cannot place the cursor\n"},
        RefusalCase{"Empty", {"TERM="}, "nlkapp: no terminal type (TERM is empty)\n"},
        RefusalCase{"Unset", {"-u", "TERM"}, "nlkapp: no terminal type (TERM is not set)\n"}),
    [](const ::testing::TestParamInfo<RefusalCase>& I) { return std::string(I.param.Name); });

// ---- Terminals that can: drawn as their entries say --------------------------------

struct PtyRun {
  std::string Frames;  // everything up to the finished title screen
  std::string Rest;    // what came after, to the end
  int Code = -1;
};

// Reads Master into Out until Until shows and nothing more has come for a
// moment, or until the other side is gone or TimeoutMs passes.
bool ReadUntilQuiet(int Master, const std::string& Until, std::string& Out, int TimeoutMs) {
  std::int64_t Deadline = Now() + TimeoutMs;
  for (;;) {
    bool Seen = !Until.empty() && Out.find(Until) != std::string::npos;
    pollfd P{Master, POLLIN, 0};
    int Left = static_cast<int>(Deadline - Now());
    if (Left <= 0) return false;
    int R = poll(&P, 1, Seen ? 150 : Left);
    if (R == 0 && Seen) return true;
    if (R <= 0) continue;
    char Buf[4096];
    ssize_t N = read(Master, Buf, sizeof Buf);
    if (N <= 0) return Until.empty();  // hung up: the program has ended
    Out.append(Buf, static_cast<std::size_t>(N));
  }
}

// The program on a pseudo-terminal of 80 x 25 that is its controlling
// terminal, with exactly Env: the title screen is awaited, then a SIGTERM
// ends the run.
bool RunOnPty(const std::vector<std::string>& Env, PtyRun& R) {
  Scratch D;
  if (D.Dir.empty()) return false;
  winsize Ws{};
  Ws.ws_col = 80;
  Ws.ws_row = 25;
  std::string Program = ProgramPath();
  std::vector<char*> Envp;
  for (const std::string& E : Env) Envp.push_back(const_cast<char*>(E.c_str()));
  Envp.push_back(nullptr);
  int Master = -1;
  pid_t Pid = forkpty(&Master, nullptr, nullptr, &Ws);
  if (Pid < 0) return false;
  if (Pid == 0) {
    if (chdir(D.Dir.c_str()) != 0) _exit(126);
    char* Argv[] = {Program.data(), nullptr};
    execve(Program.c_str(), Argv, Envp.data());
    _exit(127);
  }
  bool Titled = ReadUntilQuiet(Master, Prompt, R.Frames, DefaultTimeoutMs);
  kill(Pid, SIGTERM);
  ReadUntilQuiet(Master, "", R.Rest, DefaultTimeoutMs);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  close(Master);
  R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return Titled;
}

enum class Bright { Sgr9x, Bold, None };

struct TypeCase {
  const char* Name;
  std::vector<std::string> Env;  // beside PATH, HOME and LANG
  bool Bce;                      // of the terminal played
  int Bg;                        // of every cell
  Bright Highlight;              // how the title's bright colours show
  bool Linux;                    // the Linux console's cursor sequences, no xterm modes
};

class TermTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TermTypeTest, TitleScreenAsTheEntrySays) {
  const TypeCase& C = GetParam();
  for (const std::string& Var : C.Env) {
    if (Var.starts_with("TERM=") && Var != std::string("TERM=") + testsupport::NoSuchTerminal &&
        !testsupport::HasTerminfoEntry(Var.substr(5))) {
      NLK_CANNOT_RUN("no terminfo entry here for " << Var.substr(5));
    }
  }
  const char* Path = std::getenv("PATH");
  std::vector<std::string> Env = {std::string("PATH=") + (Path != nullptr ? Path : "/usr/bin:/bin"),
                                  "HOME=/tmp", "LANG=C.UTF-8"};
  Env.insert(Env.end(), C.Env.begin(), C.Env.end());
  PtyRun R;
  ASSERT_TRUE(RunOnPty(Env, R)) << R.Frames;
  EXPECT_EQ(R.Code, 255);
  EXPECT_EQ(R.Frames.find("nlkapp:"), std::string::npos) << "a message on the terminal";

  termmodel::TermModel M{};
  termmodel::OpenModel(M, 80, 25, C.Bce);
  termmodel::FeedModel(M, R.Frames);
  termmodel::ModelScreen S;
  termmodel::ReadScreen(M, S);
  // The Linux console's cursor shape is one libvterm does not know.
  std::erase_if(M.Unrecognised, [&](const std::string& Seq) {
    int Style;
    return C.Linux && termmodel::IsLinuxCursorShape(Seq, Style);
  });
  EXPECT_EQ(termmodel::FirstUnknown(M), "");
  termmodel::CloseModel(M);

  EXPECT_TRUE(termmodel::ScreenShows(S, Prompt));
  int WrongBg = 0, Bright9x = 0, Bold = 0;
  for (const termmodel::ModelCell& Cell : S.Cells) {
    WrongBg += Cell.TermBg != C.Bg;
    Bright9x += Cell.TermFg >= 8 && Cell.TermFg < 16;
    Bold += Cell.Bold && Cell.Ch != U' ';
  }
  EXPECT_EQ(WrongBg, 0) << "cells not in the background wanted";
  EXPECT_EQ(Bright9x > 0, C.Highlight == Bright::Sgr9x);
  EXPECT_EQ(Bold > 0, C.Highlight == Bright::Bold);
  if (C.Highlight == Bright::None) {
    EXPECT_FALSE(termmodel::SetsColour(R.Frames + R.Rest));
  }

  // xterm's Alt-sends-Esc mode, to xterm's entries alone, and given back
  // where it was set.
  std::string All = R.Frames + R.Rest;
  const bool Xterm = std::find(C.Env.begin(), C.Env.end(), "TERM=xterm-256color") != C.Env.end();
  EXPECT_EQ(All.find("\x1b[?1036h") != std::string::npos, Xterm);
  EXPECT_EQ(R.Rest.find("\x1b[?1036r") != std::string::npos, Xterm);
  if (C.Linux) {
    EXPECT_EQ(All.find(" q"), std::string::npos) << "DECSCUSR sent to the Linux console";
    EXPECT_NE(R.Rest.find("\x1b[?0c"), std::string::npos) << "cursor shape not given back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TermTypeTest,
    ::testing::Values(
        TypeCase{"Xterm256", {"TERM=xterm-256color"}, true, 4, Bright::Sgr9x, false},
        TypeCase{"LinuxConsole", {"TERM=linux"}, true, 4, Bright::Bold, true},
        TypeCase{"GnuScreen", {"TERM=screen"}, false, 4, Bright::Bold, false},
        TypeCase{"TypeWithoutEntry",
                 {std::string("TERM=") + testsupport::NoSuchTerminal},
                 false,
                 4,
                 Bright::Sgr9x,
                 false},
        TypeCase{"Vt220", {"TERM=vt220"}, false, termmodel::DefaultColour, Bright::None, false},
        TypeCase{"NoColor",
                 {"TERM=xterm-256color", "NO_COLOR=1", "COLORTERM=truecolor"},
                 true,
                 termmodel::DefaultColour,
                 Bright::None,
                 false}),
    [](const ::testing::TestParamInfo<TypeCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace e2e
