// The command line: --version and --help answered on standard output without
// a terminal and without touching one that is there; every other argument
// ignored, the program starting as without arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/tempdir.h"

namespace e2e {
namespace {

constexpr const char* VersionLine = "nlkapp " NLK_VERSION "\n";

struct OptionCase {
  const char* Name;
  std::vector<std::string> Args;
  bool Version;  // else the help
};

class OptionTest : public ::testing::TestWithParam<OptionCase> {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTempDir("nlk-e2e-options");
    ASSERT_FALSE(Dir.empty());
  }
  void TearDown() override {
    // Nothing may have been made in the working directory.
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  std::vector<std::string> Argv() const {
    std::vector<std::string> A = {ProgramPath()};
    A.insert(A.end(), GetParam().Args.begin(), GetParam().Args.end());
    return A;
  }
  std::string Dir;
};

void ExpectAnswer(const OptionCase& C, const std::string& Out) {
  if (C.Version) {
    EXPECT_EQ(Out, VersionLine);
    return;
  }
  for (const char* Part : {"Usage: nlkapp", "NLK.APP", "current directory", "--help", "--version",
                           "  0 ", "  1 ", "  255 ", "TERM", "COLORTERM", "NO_COLOR", "TMUX",
                           "XTERM_VERSION", "STY", "LANG", "LC_ALL", "LC_CTYPE"}) {
    EXPECT_NE(Out.find(Part), std::string::npos) << "the help lacks \"" << Part << "\":\n" << Out;
  }
  std::istringstream Lines(Out);
  for (std::string Line; std::getline(Lines, Line);) {
    EXPECT_LT(Line.size(), 80u) << "too wide for a terminal: " << Line;
  }
}

// Standard input /dev/null, standard output a pipe.
TEST_P(OptionTest, AnsweredWithoutATerminal) {
  int Null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Null, 0);
  Spawned R;
  ASSERT_TRUE(RunCommand(Argv(), Dir, R, Null));
  close(Null);
  EXPECT_EQ(R.Code, 0);
  EXPECT_EQ(R.Stderr, "");
  ExpectAnswer(GetParam(), R.Stdout);
}

// In a terminal the answer is the same text and nothing else: no escape
// sequence, no change to the terminal's modes, no key read.
TEST_P(OptionTest, LeavesATerminalAlone) {
  int Master = -1, Slave = -1;
  ASSERT_TRUE(OpenPty(Master, Slave));
  termios Before;
  ASSERT_EQ(tcgetattr(Slave, &Before), 0);
  Before.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // the pending line below stays off the screen
  ASSERT_EQ(tcsetattr(Slave, TCSANOW, &Before), 0);
  ASSERT_EQ(write(Master, "x\n", 2), 2);  // typed ahead: must stay unread

  Spawned R;
  ASSERT_TRUE(RunCommand(Argv(), Dir, R, Slave, Slave));
  EXPECT_EQ(R.Code, 0);
  EXPECT_EQ(R.Stderr, "");
  std::string Shown;
  char Buf[4096];
  pollfd P{Master, POLLIN, 0};
  while (poll(&P, 1, 100) > 0) {
    ssize_t N = read(Master, Buf, sizeof Buf);
    if (N <= 0) break;
    Shown.append(Buf, static_cast<size_t>(N));
  }
  std::string Text;  // the terminal's CR LF back to LF
  for (size_t I = 0; I < Shown.size(); ++I) {
    if (!(Shown[I] == '\r' && I + 1 < Shown.size() && Shown[I + 1] == '\n')) Text += Shown[I];
  }
  EXPECT_EQ(Text.find('\x1b'), std::string::npos);
  ExpectAnswer(GetParam(), Text);

  termios After;
  ASSERT_EQ(tcgetattr(Slave, &After), 0);
  EXPECT_EQ(After.c_lflag, Before.c_lflag);
  EXPECT_EQ(After.c_iflag, Before.c_iflag);
  EXPECT_EQ(After.c_oflag, Before.c_oflag);
  EXPECT_EQ(std::memcmp(After.c_cc, Before.c_cc, sizeof After.c_cc), 0);
  char Line[8] = {};
  fcntl(Slave, F_SETFL, fcntl(Slave, F_GETFL) | O_NONBLOCK);
  EXPECT_EQ(read(Slave, Line, sizeof Line), 2);
  EXPECT_STREQ(Line, "x\n");
  close(Slave);
  close(Master);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionTest,
    ::testing::Values(OptionCase{"Version", {"--version"}, true},
                      OptionCase{"ShortVersion", {"-V"}, true},
                      OptionCase{"Help", {"--help"}, false}, OptionCase{"ShortHelp", {"-h"}, false},
                      OptionCase{"FirstOptionAmongOthersWins", {"extra", "-V", "--help"}, true}),
    [](const ::testing::TestParamInfo<OptionCase>& I) { return std::string(I.param.Name); });

// An answer that cannot be written is an error, not a silent success.
TEST(OptionWriteTest, FullOutputFails) {
  int Full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(Full, 0);
  Spawned R;
  ASSERT_TRUE(RunCommand({ProgramPath(), "--version"}, "", R, -1, Full));
  close(Full);
  EXPECT_EQ(R.Code, 1);
  EXPECT_NE(R.Stderr.find("nlkapp: "), std::string::npos) << R.Stderr;
}

class IgnoredArgumentsTest : public ::testing::Test {
 protected:
  void TearDown() override { StopSession(S); }
  Session S;
};

// Unknown options, operands, and an option after "--" change nothing: the
// title screen comes up as without arguments.
TEST_F(IgnoredArgumentsTest, ProgramStartsAsWithoutArguments) {
  ASSERT_TRUE(StartSession(S, "exec " + ProgramCommand() + " --frobnicate NLK.APP -- --version"));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Hit Enter To Continue.....", &Sc));
  EXPECT_FALSE(ScreenContains(Sc, "nlkapp " NLK_VERSION)) << DumpScreen(Sc);
}

}  // namespace
}  // namespace e2e
