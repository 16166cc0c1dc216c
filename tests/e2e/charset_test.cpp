// The program in an 8-bit locale and in the C locale, on a pseudo-terminal
// of its own that answers (or not) the question whether it decodes UTF-8:
// what it shows comes out in the terminal's own bytes, and what is typed
// there goes into NLK.APP as code page 437.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/tempdir.h"

namespace e2e {
namespace {

constexpr const char* Latin1Locale = "en_US.ISO-8859-1";
constexpr const char* TitlePrompt = "Hit Enter To Continue.....";

// é ü £ ß as a Latin-1 and a UTF-8 terminal send them, and as code page 437 stores them.
const std::string TypedLatin1 = "\xE9\xFC\xA3\xDF";
const std::string TypedUtf8 = "\xC3\xA9\xC3\xBC\xC2\xA3\xC3\x9F";
const std::string StoredCp437 = "\x82\x81\x9C\xE1";

// The question whether the terminal decodes UTF-8, and what ends it.
const std::string Question = "\x1b[2H\xC3\xA9\x1b[6n";
const std::string QuestionErased = "\r\x1b[K";
constexpr int ReplyTimeoutMs = 1500;

// The example session (tests/fixtures/example.app), with the sysop's name and
// the description typed in the terminal's set: up to the name, then the rest.
std::string FirstKeys(const std::string& Typed) {
  return "\rn" + Typed + "\r";
}
std::string OtherKeys(const std::string& Typed) {
  std::string K;
  for (const char* T : {"The Example Board", "Sam Sample", "123 Any Street", "Sampletown",
                        "Anystate", "A1B 2C3", "555-0134", "555-0187", ""}) {
    K += std::string(T) + "\r";
  }
  K += "yYyyNnnnn\r";
  K += "2\rExample BBS 1.0\ryExample Mail Door\r18\rNone\rnAny nearby hub\r";
  K += Typed + "\r";
  K += "03-15-1994\r";
  K += "\r";  // the file is written
  K += "\r";  // past the closing screen
  return K;
}

// The example file with the sysop's name and the description as Stored.
std::string WithTyped(std::string Fixture, const std::string& Stored) {
  for (const char* Answer :
       {"Pat Example", "A friendly board for programmers and readers of science fiction."}) {
    const std::size_t At = Fixture.find(Answer);
    EXPECT_NE(At, std::string::npos) << Answer;
    if (At != std::string::npos) Fixture.replace(At, std::strlen(Answer), Stored);
  }
  return Fixture;
}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads what the program writes until Done holds; false if the program's
// end of the terminal closes or Deadline passes first.
bool ReadUntil(int Master, std::string& Out, std::int64_t Deadline,
               bool (*Done)(const std::string&)) {
  while (!Done(Out)) {
    const std::int64_t Left = Deadline - NowMs();
    if (Left <= 0) return false;
    pollfd P{Master, POLLIN, 0};
    if (poll(&P, 1, static_cast<int>(Left)) < 0 && errno != EINTR) return false;
    if (P.revents == 0) continue;
    char Buf[4096];
    const ssize_t N = read(Master, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return Done(Out);
    Out.append(Buf, static_cast<std::size_t>(N));
  }
  return true;
}

bool HasTitle(const std::string& Out) {
  return Out.find(TitlePrompt) != std::string::npos;
}
bool HasQuestion(const std::string& Out) {
  return Out.find(Question) != std::string::npos;
}
bool HasSecondQuestion(const std::string& Out) {
  return Out.find("BBS Name: ") != std::string::npos;
}
bool Never(const std::string&) {
  return false;
}

// The program on a pseudo-terminal of 80 x 25 in Dir, with Env (ended by a
// null) as its whole environment; -1 when it could not be started.
pid_t StartOnPty(const std::vector<const char*>& Env, const std::string& Dir, int& Master) {
  winsize Size{};
  Size.ws_row = PaneRows;
  Size.ws_col = PaneCols;
  const std::string Program = ProgramPath();
  const pid_t Pid = forkpty(&Master, nullptr, nullptr, &Size);
  if (Pid == 0) {
    char* const Argv[] = {const_cast<char*>(Program.c_str()), nullptr};
    if (chdir(Dir.c_str()) == 0)
      execve(Program.c_str(), Argv, const_cast<char* const*>(Env.data()));
    _exit(127);
  }
  return Pid;
}

// Ends the program with SIGTERM and closes its terminal.
void EndOnPty(pid_t Pid, int Master) {
  kill(Pid, SIGTERM);
  int Status;
  waitpid(Pid, &Status, 0);
  close(Master);
}

// How the terminal answers the question: its cursor's report, after a delay.
struct Answer {
  const char* Report;  // null: never
  int DelayMs;
};

struct SessionRun {
  bool Asked = false;
  std::int64_t TitleAfterMs = -1;  // from the question to the title
  bool TitleShown = false;
  bool NameEntered = false;
  int Status = -1;
  std::string Out;      // every byte the terminal got
  std::string Written;  // NLK.APP
};

// The example session on a pseudo-terminal of 80 x 25 under LANG=Locale and
// TERM=Term, typed in Typed's set.
void RunSession(const char* Locale, const char* Term, const Answer& A, const std::string& Typed,
                SessionRun& R) {
  const std::string Dir = testsupport::MakeTempDir("nlk-charset");
  ASSERT_FALSE(Dir.empty());
  const std::string Lang = std::string("LANG=") + Locale;
  const std::string TermVar = std::string("TERM=") + Term;
  int Master = -1;
  const pid_t Pid =
      StartOnPty({Lang.c_str(), TermVar.c_str(), "PATH=/usr/bin:/bin", nullptr}, Dir, Master);
  ASSERT_GE(Pid, 0);

  R.Asked = ReadUntil(Master, R.Out, NowMs() + DefaultTimeoutMs, HasQuestion);
  const std::int64_t AskedAt = NowMs();
  if (R.Asked && A.Report != nullptr) {
    usleep(static_cast<useconds_t>(A.DelayMs) * 1000);
    EXPECT_EQ(write(Master, A.Report, std::strlen(A.Report)),
              static_cast<ssize_t>(std::strlen(A.Report)));
  }
  R.TitleShown = ReadUntil(Master, R.Out, NowMs() + DefaultTimeoutMs, HasTitle);
  R.TitleAfterMs = NowMs() - AskedAt;
  if (R.TitleShown) {
    const std::string First = FirstKeys(Typed);
    EXPECT_EQ(write(Master, First.data(), First.size()), static_cast<ssize_t>(First.size()));
    R.NameEntered = ReadUntil(Master, R.Out, NowMs() + DefaultTimeoutMs, HasSecondQuestion);
    const std::string Keys = OtherKeys(Typed);
    EXPECT_EQ(write(Master, Keys.data(), Keys.size()), static_cast<ssize_t>(Keys.size()));
    ReadUntil(Master, R.Out, NowMs() + DefaultTimeoutMs, Never);
  }
  const std::int64_t Deadline = NowMs() + DefaultTimeoutMs;
  while (waitpid(Pid, &R.Status, WNOHANG) == 0) {
    if (NowMs() > Deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &R.Status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    usleep(10000);
  }
  close(Master);
  ReadFile(Dir + "/NLK.APP", R.Written);
  unlink((Dir + "/NLK.APP").c_str());
  rmdir(Dir.c_str());
}

// Where the locale's set is not UTF-8 the program asks the terminal first:
// a UTF-8 answer shows the real glyphs and reads UTF-8 (é typed is stored as
// 0x82); any other answer, none, or one after the time-out keeps the
// locale's set: the title's middle dots in it where it has them, its lines
// and blocks through the terminal's alternate set where its entry has one
// (xterm's: no solid block, so its checkerboard) or else as ASCII stand-ins,
// é ü £ ß typed as the locale's bytes, echoed as them and stored as code page
// 437 (or dropped where the set has no such characters). An answer too late
// is dropped, never typed.
TEST(LocaleCharset, TerminalsAnswerDecidesTheGlyphsAndTypedLetters) {
  struct Case {
    const char* Name;
    const char* Locale;
    const char* Term;
    Answer A;
    std::string Typed;     // é ü £ ß as the terminal sends them
    std::string TitleDot;  // how the title's middle dot comes out
    std::string Line;      // eight of the title's horizontal lines
    std::string Block;     // two of the logo's full blocks
    std::string Stored;    // and as NLK.APP holds the letters
  };
  const std::string Utf8Line =
      "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
      "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
  const std::string Utf8Blocks = "\xE2\x96\x88\xE2\x96\x88";
  const std::string AltLine = "\x1b(0qqqqqqqq\x1b(B";
  const std::string AltDot = "\x1b(0~\x1b(B";
  const Case Cases[] = {
      {"Latin-1, answered no",
       Latin1Locale,
       "xterm",
       {"\x1b[2;3R", 0},
       TypedLatin1,
       "\xB7",
       AltLine,
       "aa",
       StoredCp437},
      {"Latin-1, no alternate set",
       Latin1Locale,
       "xterm-r5",
       {"\x1b[2;3R", 0},
       TypedLatin1,
       "\xB7",
       "--------",
       "##",
       StoredCp437},
      {"Latin-1, answered yes",
       Latin1Locale,
       "xterm",
       {"\x1b[2;2R", 0},
       TypedUtf8,
       "\xC2\xB7",
       Utf8Line,
       Utf8Blocks,
       StoredCp437},
      {"C, answered yes",
       "C",
       "xterm",
       {"\x1b[2;2R", 0},
       TypedUtf8,
       "\xC2\xB7",
       Utf8Line,
       Utf8Blocks,
       StoredCp437},
      {"C, answered yes over a slow link",
       "C",
       "xterm",
       {"\x1b[2;2R", 700},
       TypedUtf8,
       "\xC2\xB7",
       Utf8Line,
       Utf8Blocks,
       StoredCp437},
      {"C, never answered", "C", "xterm", {nullptr, 0}, TypedLatin1, AltDot, AltLine, "aa", ""},
      {"C, answered too late",
       "C",
       "xterm-r5",
       {"\x1b[2;2R", ReplyTimeoutMs + 300},
       TypedLatin1,
       ".",
       "--------",
       "##",
       ""},
  };
  // The locale is part of the test set-up: without it this test cannot show anything.
  ASSERT_NE(std::setlocale(LC_CTYPE, Latin1Locale), nullptr)
      << "locale " << Latin1Locale << " is not installed (scripts/setup.sh makes it: "
      << "localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1)";
  std::setlocale(LC_CTYPE, "C");

  std::string Fixture;
  ASSERT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Fixture));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SessionRun R;
    RunSession(C.Locale, C.Term, C.A, C.Typed, R);
    ASSERT_TRUE(R.Asked) << "no question; the terminal got:\n" << R.Out;
    // No frame leaves the terminal in its alternate set.
    const std::size_t LastOn = R.Out.rfind("\x1b(0");
    if (LastOn != std::string::npos) {
      EXPECT_NE(R.Out.find("\x1b(B", LastOn), std::string::npos)
          << "the shell left in line drawing";
    }
    ASSERT_TRUE(R.TitleShown) << "no title screen; the terminal got:\n" << R.Out;
    EXPECT_TRUE(R.NameEntered) << "the second question never came";
    EXPECT_TRUE(WIFEXITED(R.Status) && WEXITSTATUS(R.Status) == 0) << "status " << R.Status;
    if (C.A.Report == nullptr) {
      EXPECT_GE(R.TitleAfterMs, ReplyTimeoutMs - 100) << "gave up before the time-out";
    } else if (C.A.DelayMs < ReplyTimeoutMs) {
      EXPECT_LT(R.TitleAfterMs, C.A.DelayMs + 1000) << "the answer was not taken at once";
    }

    // The question is erased before the title is drawn.
    const std::size_t Erased = R.Out.find(QuestionErased, R.Out.find(Question));
    ASSERT_NE(Erased, std::string::npos);
    const std::size_t End = R.Out.find(TitlePrompt) + std::strlen(TitlePrompt);
    ASSERT_LT(Erased, End);
    const std::string Title = R.Out.substr(Erased, End - Erased);
    EXPECT_NE(Title.find(C.TitleDot + " " + C.Line), std::string::npos);
    EXPECT_NE(Title.find(C.Line + " " + C.TitleDot), std::string::npos);
    EXPECT_NE(Title.find(C.Block), std::string::npos);
    if (C.TitleDot.size() == 1) {
      for (std::size_t I = 0; I < Title.size(); ++I) {
        const unsigned char B = static_cast<unsigned char>(Title[I]);
        if (B >= 0x80) {
          EXPECT_EQ(std::string(1, static_cast<char>(B)), C.TitleDot) << "byte " << I;
        }
      }
    }
    if (!C.Stored.empty()) {
      EXPECT_NE(R.Out.find(C.Typed, End), std::string::npos) << "typed letters not echoed";
    }

    EXPECT_EQ(R.Written, WithTyped(Fixture, C.Stored));
  }
}

// A letter code page 437 lacks is stored as the nearest letter it has, both
// from a UTF-8 terminal (the C locale, the terminal answering that it is
// UTF-8, as PuTTY over ssh) and through an 8-bit locale's table; a character
// with nothing near is dropped with a bell, and one bell only for those.
TEST(LocaleCharset, LettersTheCodePageLacksStoredAsTheNearest) {
  struct Case {
    const char* Name;
    const char* Locale;
    const char* Report;
    std::string Typed;
    std::string Stored;
    bool Bell;
  };
  const Case Cases[] = {
      {"UTF-8", "C", "\x1b[2;2R", "\xC5\x81ukasz W\xC4\x85\xC5\xBC", "Lukasz Waz", false},
      {"Latin-1", Latin1Locale, "\x1b[2;3R", "\xC0ngel \xD8rsted\xA4", "Angel Orsted", true},
  };
  ASSERT_NE(std::setlocale(LC_CTYPE, Latin1Locale), nullptr)
      << "locale " << Latin1Locale << " is not installed";
  std::setlocale(LC_CTYPE, "C");
  std::string Fixture;
  ASSERT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Fixture));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    SessionRun R;
    RunSession(C.Locale, "xterm", {C.Report, 0}, C.Typed, R);
    ASSERT_TRUE(R.TitleShown) << "no title screen; the terminal got:\n" << R.Out;
    EXPECT_TRUE(WIFEXITED(R.Status) && WEXITSTATUS(R.Status) == 0) << "status " << R.Status;
    EXPECT_EQ(R.Written, WithTyped(Fixture, C.Stored));
    const std::size_t Title = R.Out.find(TitlePrompt);
    EXPECT_EQ(R.Out.find('\a', Title) != std::string::npos, C.Bell) << R.Out.substr(Title);
  }
}

// The program drawing through the alternate set ends by a signal that the
// main flow handles (SIGTERM) or one handled at once (SIGQUIT): either way
// the last bytes it sends put the terminal back in its normal set. A stop
// (Ctrl-Z's SIGTSTP; here, with no shell to take the terminal, the program
// goes on at once) leaves the normal set too, and the terminal that switches
// by SO and SI has its set made ready again before the next frame.
TEST(LocaleCharset, EveryEndAndStopLeavesTheNormalSet) {
  const struct {
    int Sig;
    const char* Term;
    const char* On;
    const char* Off;
    const char* Enable;  // terminfo's enacs, sent again after a stop
  } Cases[] = {{SIGTERM, "TERM=xterm", "\x1b(0", "\x1b(B", nullptr},
               {SIGQUIT, "TERM=xterm", "\x1b(0", "\x1b(B", nullptr},
               {SIGTSTP, "TERM=screen", "\x0e", "\x0f", "\x1b(B\x1b)0"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sig);
    int Master = -1;
    const pid_t Pid = StartOnPty({"LANG=en_US.ISO-8859-1", C.Term, "PATH=/usr/bin:/bin", nullptr},
                                 "/tmp", Master);
    ASSERT_GE(Pid, 0);
    std::string Out;
    ASSERT_TRUE(ReadUntil(Master, Out, NowMs() + DefaultTimeoutMs, HasQuestion));
    ASSERT_EQ(write(Master, "\x1b[2;3R", 6), 6);
    ASSERT_TRUE(ReadUntil(Master, Out, NowMs() + DefaultTimeoutMs, HasTitle));
    ASSERT_NE(Out.find(C.On), std::string::npos) << "no line drawing to leave";
    const std::size_t Before = Out.size();
    kill(Pid, C.Sig);
    ReadUntil(Master, Out, NowMs() + 1000, Never);
    const std::string After = Out.substr(Before);
    const std::size_t Off = After.find(C.Off);
    EXPECT_NE(Off, std::string::npos);
    if (C.Enable == nullptr) {
      EXPECT_EQ(After.find(C.On), std::string::npos);
    } else {
      EXPECT_GT(After.find(C.On), Off) << "line drawing before the switch back";
      const std::size_t Again = After.find(C.Enable, Off);
      EXPECT_NE(Again, std::string::npos) << "the set not made ready again";
      EXPECT_GT(After.find(C.On, Off), Again) << "drawn again before it was ready";
    }
    EndOnPty(Pid, Master);
  }
}

// The locale's set is UTF-8, or the Linux console's set is the locale's:
// nothing is asked, and the title comes at once. Here TERM=linux is no
// console (its keyboard mode cannot be read on a pseudo-terminal), so the C
// locale's ASCII stands.
TEST(LocaleCharset, NothingAskedWhereTheLocaleDecides) {
  const struct {
    const char* Lang;
    const char* Term;
    bool Utf8;
  } Cases[] = {{"LANG=C.UTF-8", "TERM=xterm", true}, {"LANG=C", "TERM=linux", false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Term);
    int Master = -1;
    const pid_t Pid = StartOnPty({C.Lang, C.Term, "PATH=/usr/bin:/bin", nullptr}, "/tmp", Master);
    ASSERT_GE(Pid, 0);
    std::string Out;
    const std::int64_t Start = NowMs();
    EXPECT_TRUE(ReadUntil(Master, Out, Start + DefaultTimeoutMs, HasTitle));
    EXPECT_LT(NowMs() - Start, ReplyTimeoutMs);
    EXPECT_EQ(Out.find("\x1b[6n"), std::string::npos);
    const bool PastAscii =
        std::any_of(Out.begin(), Out.end(), [](char B) { return (B & 0x80) != 0; });
    EXPECT_EQ(PastAscii, C.Utf8);
    EndOnPty(Pid, Master);
  }
}

// The set is the locale's as the C library picks it: LC_ALL, else LC_CTYPE,
// else LANG, an empty one counting as unset. A name that says UTF-8 is taken
// at its word, also where no such locale is installed; any other goes to
// setlocale, and a set other than UTF-8 has the terminal asked.
TEST(LocaleCharset, LocaleVariablesTakenInTheLibrarysOrder) {
  const struct {
    std::vector<const char*> Env;
    bool Asked;
  } Cases[] = {
      {{"LANG=C.utf8"}, false},
      {{"LANG=xx_XX.UTF-8"}, false},  // no such locale here
      {{"LC_ALL=", "LANG=C.UTF-8"}, false},
      {{"LC_ALL=C.UTF-8", "LANG=C"}, false},
      {{"LC_ALL=C", "LANG=C.UTF-8"}, true},
      {{"LC_CTYPE=C", "LANG=C.UTF-8"}, true},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, false},
      {{"LANG=C.UTF-16"}, true},
  };
  for (const auto& C : Cases) {
    std::vector<const char*> Env = C.Env;
    SCOPED_TRACE(testing::Message() << Env[0] << (Env.size() > 1 ? std::string(" ") + Env[1] : ""));
    Env.insert(Env.end(), {"TERM=xterm", "PATH=/usr/bin:/bin", nullptr});
    int Master = -1;
    const pid_t Pid = StartOnPty(Env, "/tmp", Master);
    ASSERT_GE(Pid, 0);
    std::string Out;
    auto AskedOrTitle = [](const std::string& O) { return HasQuestion(O) || HasTitle(O); };
    EXPECT_TRUE(ReadUntil(Master, Out, NowMs() + DefaultTimeoutMs, AskedOrTitle));
    EXPECT_EQ(HasQuestion(Out), C.Asked);
    EndOnPty(Pid, Master);
  }
}

}  // namespace
}  // namespace e2e
