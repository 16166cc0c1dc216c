// The terminal host seen from a real terminal emulator: raw mode given back
// on every way out, Ctrl-Z and fg, a window too small, colours and glyphs, and
// a refusal to run without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/e2e/tmux_harness.h"

namespace e2e {
namespace {

constexpr const char* Prompt = "Hit Enter To Continue.....";
constexpr const char* Title = "Application Generator";
constexpr const char* Network = "Northlink Information Service";
constexpr const char* NotATerminalLine = "nlkapp: standard input and output must be a terminal\n";

class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override { StopSession(S); }
  Session S;
};

// The title screen as drawn: the rows that hold text, in place.
bool TitleComplete(const Screen& Sc) {
  return Sc.Width == PaneCols && Sc.Height == PaneRows && RowText(Sc, 25) == Prompt &&
         RowText(Sc, 14).find(Title) == 24 && RowText(Sc, 11).find(Network) != std::string::npos &&
         RowText(Sc, 3).find("NLK") != std::string::npos && Sc.CursorY == 24 &&
         Sc.CursorX == static_cast<int>(std::strlen(Prompt));
}

// Every cell written is on blue, the prompt's cells among them.
::testing::AssertionResult AllWrittenOnBlue(const Screen& Sc) {
  for (int Col = 1; Col <= static_cast<int>(std::strlen(Prompt)); ++Col) {
    if (!CellAt(Sc, Col, 25).Written) return ::testing::AssertionFailure() << "prompt not written";
  }
  for (int Row = 1; Row <= Sc.Height; ++Row) {
    for (int Col = 1; Col <= Sc.Width; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Written && C.Bg != 1) {
        return ::testing::AssertionFailure()
               << "background " << C.Bg << " at column " << Col << " row " << Row;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

bool WaitForTitle(Session& S, Screen* Out = nullptr) {
  return WaitUntil(S, TitleComplete, Out, DefaultTimeoutMs, "the complete title screen");
}

// A line of the shell in the pane: typed, then Enter.
bool TypeLine(Session& S, const std::string& Line) {
  return SendText(S, Line) && SendKeys(S, {"Enter"});
}

// The shell waits at its prompt on the cursor's row.
bool AtShellPrompt(const Screen& Sc) {
  return RowText(Sc, Sc.CursorY + 1) == "$";
}

struct EndCase {
  const char* Name;
  const char* Key;  // typed, or null: Signal sent to the program
  int Signal;
  int ExitCode;
  bool BreakEcho;  // "^C" and a line end at the cursor
};

class EndingTest : public TerminalTest, public ::testing::WithParamInterface<EndCase> {};

// However the program ends, the terminal modes are as before, the cursor is
// shown again and the screen is left as drawn (nothing cleared).
TEST_P(EndingTest, TerminalComesBackAsItWas) {
  const EndCase& C = GetParam();
  // The script outlives Ctrl-C (trap), says nothing on the screen about a
  // crash (stderr to a file), and stays after the program, since tmux hides
  // the cursor of a dead pane.
  ASSERT_TRUE(StartScript(S, "trap : INT\nexec 2> stderr\nstty -g > before\n" +
                                 WithPidFile(ProgramCommand(), "pid") +
                                 "\necho $? > rc\nstty -g > after\nexec sleep 60\n"));
  ASSERT_TRUE(WaitForTitle(S));
  if (C.Key != nullptr) {
    ASSERT_TRUE(SendKeys(S, {C.Key}));
  } else {
    std::string Pid;
    ASSERT_TRUE(WaitForFile(DirFile(S, "pid"), Pid));
    ASSERT_EQ(kill(std::stoi(Pid), C.Signal), 0);
  }
  std::string Rc, Before, After;
  ASSERT_TRUE(WaitForFile(DirFile(S, "after"), After));
  ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
  EXPECT_EQ(std::stoi(Rc), C.ExitCode);
  ASSERT_TRUE(WaitForFile(DirFile(S, "before"), Before));
  EXPECT_EQ(After, Before) << "terminal modes not restored";
  EXPECT_FALSE(FileExists(DirFile(S, "NLK.APP")));

  Screen Sc;
  ASSERT_TRUE(Capture(S, Sc));
  EXPECT_TRUE(Sc.CursorVisible) << DumpScreen(Sc);
  EXPECT_FALSE(ScreenContains(Sc, "Runtime error")) << DumpScreen(Sc);
  if (C.BreakEcho) {
    // The line end after "^C" on the last row scrolls the screen up by one.
    EXPECT_EQ(RowText(Sc, 24), std::string(Prompt) + "^C") << DumpScreen(Sc);
    EXPECT_EQ(RowText(Sc, 13).find(Title), 24u) << DumpScreen(Sc);
    EXPECT_EQ(RowText(Sc, 25), "");
    EXPECT_EQ(Sc.CursorX, 0);
    EXPECT_EQ(Sc.CursorY, 24);
  } else {
    EXPECT_EQ(RowText(Sc, 25), Prompt) << DumpScreen(Sc);
    EXPECT_EQ(RowText(Sc, 14).find(Title), 24u) << DumpScreen(Sc);
    EXPECT_FALSE(ScreenContains(Sc, "^C")) << DumpScreen(Sc);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndingTest,
    ::testing::Values(EndCase{"CtrlC", "C-c", 0, 255, true},
                      EndCase{"Sigterm", nullptr, SIGTERM, 255, false},
                      EndCase{"Sighup", nullptr, SIGHUP, 255, false},
                      EndCase{"Sigsegv", nullptr, SIGSEGV, 128 + SIGSEGV, false},
                      EndCase{"Sigabrt", nullptr, SIGABRT, 128 + SIGABRT, false}),
    [](const ::testing::TestParamInfo<EndCase>& I) { return std::string(I.param.Name); });

// The window closes under the program: it must notice and end, not spin.
TEST_F(TerminalTest, ClosedWindowEndsTheProgram) {
  ASSERT_TRUE(StartSession(S, WithPidFile(ProgramCommand(), "pid")));
  ASSERT_TRUE(WaitForTitle(S));
  std::string Pid;
  ASSERT_TRUE(WaitForFile(DirFile(S, "pid"), Pid));
  ASSERT_TRUE(KillPane(S));
  EXPECT_TRUE(WaitForProcessGone(std::stoi(Pid)));
}

TEST_F(TerminalTest, CtrlZStopsWithTheTerminalRestoredAndFgRedraws) {
  ASSERT_TRUE(StartSession(S, "sh -i"));
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "the shell's prompt"));
  // One command a line: sh goes on with the rest of a line when a job stops.
  ASSERT_TRUE(TypeLine(S, "stty -g > before"));
  ASSERT_TRUE(TypeLine(S, ProgramCommand()));
  ASSERT_TRUE(WaitForTitle(S));

  ASSERT_TRUE(SendKeys(S, {"C-z"}));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Stopped", &Sc));
  EXPECT_TRUE(Sc.CursorVisible);
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "the prompt after the stop"));
  ASSERT_TRUE(TypeLine(S, "stty -g > stopped"));
  std::string Before, Stopped;
  ASSERT_TRUE(WaitForFile(DirFile(S, "stopped"), Stopped));
  ASSERT_TRUE(WaitForFile(DirFile(S, "before"), Before));
  EXPECT_EQ(Stopped, Before) << "raw mode left on while stopped";

  ASSERT_TRUE(TypeLine(S, "fg"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return TitleComplete(X) && !ScreenContains(X, "Stopped"); }, &Sc,
      DefaultTimeoutMs, "the title screen drawn again in full"));
  // Raw mode is back: a key without Enter ends the title screen.
  ASSERT_TRUE(SendText(S, "x"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return !ScreenContains(X, Prompt); }, &Sc, DefaultTimeoutMs,
      "the title screen to end on a key"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  ASSERT_TRUE(WaitUntil(S, AtShellPrompt, nullptr, DefaultTimeoutMs, "the prompt after the end"));
  ASSERT_TRUE(TypeLine(S, "echo $? > rc; stty -g > after"));
  std::string Rc, After;
  ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
  ASSERT_TRUE(WaitForFile(DirFile(S, "after"), After));
  EXPECT_EQ(Rc, "255");
  EXPECT_EQ(After, Before);
}

TEST_F(TerminalTest, SmallWindowShowsANoticeUntilItIsLargeEnough) {
  SessionOptions O;
  O.Cols = 60;
  O.Rows = 20;
  ASSERT_TRUE(StartProgram(S, O));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Please enlarge this window to 80 x 25 (now 60 x 20).", &Sc));
  EXPECT_FALSE(ScreenContains(Sc, Prompt)) << DumpScreen(Sc);

  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  EXPECT_FALSE(ScreenContains(Sc, "enlarge")) << DumpScreen(Sc);
  EXPECT_TRUE(AllWrittenOnBlue(Sc)) << DumpScreen(Sc);

  // Shrunk again: the notice tells the new size, and Ctrl-C still ends it.
  ASSERT_TRUE(Resize(S, 80, 24));
  ASSERT_TRUE(WaitForText(S, "(now 80 x 24)"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 255);
}

// A key typed while the notice is up waits: after growing, the title screen
// is drawn again in full and only then does the key end it.
TEST_F(TerminalTest, KeyTypedWhileTooSmallWaitsForTheWindowToGrow) {
  SessionOptions O;
  O.Cols = 79;
  ASSERT_TRUE(StartProgram(S, O));
  ASSERT_TRUE(WaitForText(S, "(now 79 x 25)"));
  ASSERT_TRUE(RecordOutput(S, "output"));
  ASSERT_TRUE(SendText(S, "x"));
  // Nothing on the screen can show that a key was wrongly taken: give a
  // wrong program the time to take it.
  usleep(150 * 1000);
  ASSERT_TRUE(Resize(S, 80, 25));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return X.Width == 80 && !ScreenContains(X, Prompt); }, nullptr,
      DefaultTimeoutMs, "the title screen to end on the key"));
  std::string Output;
  ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
  EXPECT_NE(Output.find(Prompt), std::string::npos) << "the title was not drawn after growing";
}

// Keys that a cooked terminal would swallow or act on, and a lone Esc, which
// only the Esc timer turns into a key: each must end the title screen, with
// the program still running.
class ControlKeyTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ControlKeyTest, ReachesTheProgram) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(SendKeys(S, {GetParam()}));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return !ScreenContains(X, Prompt); }, nullptr, DefaultTimeoutMs,
      "the title screen to end on the key"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 255) << "the key itself ended the program";
}

// Ctrl-\ (quit), Ctrl-S and Ctrl-Q (flow control), Ctrl-V (literal next), Esc.
INSTANTIATE_TEST_SUITE_P(Keys, ControlKeyTest,
                         ::testing::Values("C-\\", "C-s", "C-q", "C-v", "Escape"),
                         [](const ::testing::TestParamInfo<const char*>& I) {
                           return std::string("Key") + std::to_string(I.index);
                         });

// The field editor beeps (two tones) at a key it has no use for: on a terminal
// without a speaker that is one bell, written at once.
TEST_F(TerminalTest, BeepRingsTheBellOnce) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(WaitForTitle(S));
  ASSERT_TRUE(RecordOutput(S, "output"));
  // The questions up to the description, every text answer empty or short.
  ASSERT_TRUE(SendKeys(S, {"Enter"}) && SendText(S, "n"));
  for (int I = 0; I < 10; ++I) ASSERT_TRUE(SendKeys(S, {"Enter"}));
  ASSERT_TRUE(SendText(S, "yyyyyyyyy") && SendKeys(S, {"Enter"}));
  ASSERT_TRUE(TypeLine(S, "2") && TypeLine(S, "b") && SendText(S, "y") && TypeLine(S, "d") &&
              TypeLine(S, "1") && TypeLine(S, "o") && SendText(S, "n") && TypeLine(S, "h"));
  ASSERT_TRUE(SendKeys(S, {"F1"}) && SendText(S, "Q"));
  ASSERT_TRUE(WaitUntil(
      S, [](const Screen& X) { return RowText(X, 17).find('Q') != std::string::npos; }, nullptr,
      DefaultTimeoutMs, "the description to show what was typed after F1"));
  // The bell comes before the frame that shows the Q; wait for that frame.
  std::string Output;
  for (int Tries = 0; Tries < 200; ++Tries) {
    ASSERT_TRUE(ReadFile(DirFile(S, "output"), Output));
    std::size_t Bell = Output.find('\a');
    if (Bell != std::string::npos && Output.find('Q', Bell) != std::string::npos) break;
    usleep(10 * 1000);
  }
  EXPECT_EQ(std::count(Output.begin(), Output.end(), '\a'), 1);
}

struct ColourCase {
  int Col, Row;
  int Fg;  // PC colour number
};

constexpr ColourCase TitleColours[] = {
    {15, 3, 11},   // logo
    {32, 3, 12},   // "NLK"
    {64, 3, 12},   // "(tm)"
    {16, 11, 9},   // ornament
    {27, 11, 15},  // the network's name
    {25, 14, 14},  // the program's title
    {50, 23, 11},  // credit
    {1, 25, 15},   // prompt
};

TEST_F(TerminalTest, TitleColoursAreThePcColoursInAnsi) {
  ASSERT_TRUE(StartProgram(S));
  Screen Sc;
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  EXPECT_TRUE(AllWrittenOnBlue(Sc));
  for (int Row = 1; Row <= PaneRows; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      ASSERT_EQ(C.BgRgb, -1) << "column " << Col << " row " << Row;
      ASSERT_EQ(C.FgRgb, -1) << "column " << Col << " row " << Row;
      ASSERT_FALSE(C.Blink) << "column " << Col << " row " << Row;
    }
  }
  for (const ColourCase& C : TitleColours) {
    EXPECT_EQ(CellAt(Sc, C.Col, C.Row).Fg, C.Fg) << "column " << C.Col << " row " << C.Row;
  }
}

// With 24-bit colour the PC's palette itself: blue is (0, 0, 170), white and
// yellow their VGA values.
TEST_F(TerminalTest, TrueColourTerminalGetsTheVgaPalette) {
  SessionOptions O;
  O.Env = {"COLORTERM=truecolor"};
  ASSERT_TRUE(StartProgram(S, O));
  Screen Sc;
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  ASSERT_TRUE(CellAt(Sc, 1, 25).Written);
  for (int Row = 1; Row <= PaneRows; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Written) {
        ASSERT_EQ(C.BgRgb, 0x0000AA) << "column " << Col << " row " << Row;
      }
    }
  }
  EXPECT_EQ(CellAt(Sc, 1, 25).FgRgb, 0xFFFFFF);
  EXPECT_EQ(CellAt(Sc, 25, 14).FgRgb, 0xFFFF55);
}

struct GlyphCase {
  const char* Lang;
  bool Utf8;
};

class GlyphTest : public TerminalTest, public ::testing::WithParamInterface<GlyphCase> {};

// The logo's block characters: real glyphs in a UTF-8 locale, plain ASCII
// stand-ins elsewhere (never bytes the terminal would misread).
TEST_P(GlyphTest, LogoGlyphsFollowTheLocale) {
  SessionOptions O;
  O.Env = {std::string("LANG=") + GetParam().Lang};
  ASSERT_TRUE(StartProgram(S, O));
  Screen Sc;
  ASSERT_TRUE(WaitForTitle(S, &Sc));
  bool AnyBlock = false, AllAscii = true;
  for (int Row = 3; Row <= 11; ++Row) {
    for (int Col = 1; Col <= PaneCols; ++Col) {
      Cell C = CellAt(Sc, Col, Row);
      if (C.Ch == U'\u2588' || C.Ch == U'\u2580' || C.Ch == U'\u2584') AnyBlock = true;
      if (C.Ch < 32 || C.Ch > 126) AllAscii = false;
    }
  }
  EXPECT_EQ(AnyBlock, GetParam().Utf8) << DumpScreen(Sc);
  EXPECT_EQ(AllAscii, !GetParam().Utf8) << DumpScreen(Sc);
}

INSTANTIATE_TEST_SUITE_P(Locales, GlyphTest,
                         ::testing::Values(GlyphCase{"C.UTF-8", true}, GlyphCase{"C", false}),
                         [](const ::testing::TestParamInfo<GlyphCase>& I) {
                           return std::string(I.param.Utf8 ? "Utf8" : "Ascii");
                         });

// --- without a terminal ---

enum class Stream { DevNull, Pipe, Pty };

struct NoTerminalCase {
  const char* Name;
  Stream In;
  Stream Out;
};

class NoTerminalTest : public ::testing::TestWithParam<NoTerminalCase> {};

bool OpenPty(int& Master, int& Slave) {
  Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return false;
  Slave = open(ptsname(Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return Slave >= 0;
}

bool SameModes(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0;
}

// One clear line on standard error and exit code 1; nothing else happens: no
// output, no file, the terminal it was half given left alone.
TEST_P(NoTerminalTest, RefusesWithOneLine) {
  const NoTerminalCase& C = GetParam();
  char Template[] = "/tmp/nlk-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(Template), nullptr);
  std::string Dir = Template;
  int Master = -1, Slave = -1;
  ASSERT_TRUE(OpenPty(Master, Slave));
  termios ModesBefore;
  ASSERT_EQ(tcgetattr(Slave, &ModesBefore), 0);
  int Null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(Null, 0);

  int InFd = C.In == Stream::Pty ? Slave : Null;
  int OutFd = C.Out == Stream::Pty ? Slave : C.Out == Stream::DevNull ? Null : -1;
  Spawned R;
  ASSERT_TRUE(RunCommand({ProgramPath()}, Dir, R, InFd, OutFd));
  EXPECT_EQ(R.Code, 1);
  EXPECT_EQ(R.Stderr, NotATerminalLine);
  EXPECT_EQ(R.Stdout, "");
  EXPECT_FALSE(FileExists(Dir + "/NLK.APP"));

  termios ModesAfter;
  ASSERT_EQ(tcgetattr(Slave, &ModesAfter), 0);
  EXPECT_TRUE(SameModes(ModesBefore, ModesAfter));
  pollfd P{Master, POLLIN, 0};
  EXPECT_EQ(poll(&P, 1, 50), 0) << "bytes were sent to the terminal";

  close(Null);
  close(Slave);
  close(Master);
  rmdir(Template);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, NoTerminalTest,
    ::testing::Values(NoTerminalCase{"InputNullOutputPipe", Stream::DevNull, Stream::Pipe},
                      NoTerminalCase{"InputTerminalOutputPipe", Stream::Pty, Stream::Pipe},
                      NoTerminalCase{"InputNullOutputTerminal", Stream::DevNull, Stream::Pty},
                      NoTerminalCase{"InputTerminalOutputNull", Stream::Pty, Stream::DevNull}),
    [](const ::testing::TestParamInfo<NoTerminalCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace e2e
