// The program in an 8-bit locale and in the C locale, on a pseudo-terminal
// of its own: what it shows comes out in the terminal's own bytes, and what
// is typed there goes into NLK.APP as code page 437.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <string>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/tempdir.h"

namespace e2e {
namespace {

constexpr const char* Latin1Locale = "en_US.ISO-8859-1";
constexpr const char* TitlePrompt = "Hit Enter To Continue.....";

// é ü £ ß as a Latin-1 terminal sends them, and as code page 437 stores them.
const std::string TypedLatin1 = "\xE9\xFC\xA3\xDF";
const std::string StoredCp437 = "\x82\x81\x9C\xE1";

// The example session (tests/fixtures/example.app), with the sysop's name and
// the description typed in Latin-1: up to the name, then the rest.
std::string FirstKeys() {
  return "\rn" + TypedLatin1 + "\r";
}
std::string OtherKeys() {
  std::string K;
  for (const char* T : {"The Example Board", "Sam Sample", "123 Any Street", "Sampletown",
                        "Anystate", "A1B 2C3", "555-0134", "555-0187", ""}) {
    K += std::string(T) + "\r";
  }
  K += "yYyyNnnnn\r";
  K += "2\rExample BBS 1.0\ryExample Mail Door\r18\rNone\rnAny nearby hub\r";
  K += TypedLatin1 + "\r";
  K += "03-15-1994\r";
  K += "\r";  // the file is written
  K += "\r";  // past the closing screen
  return K;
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
bool HasSecondQuestion(const std::string& Out) {
  return Out.find("BBS Name: ") != std::string::npos;
}
bool Never(const std::string&) {
  return false;
}

struct SessionRun {
  bool TitleShown = false;
  bool NameEntered = false;
  int Status = -1;
  std::string Out;      // every byte the terminal got
  std::string Written;  // NLK.APP
};

// The example session on a pseudo-terminal of 80 x 25 under LANG=Locale.
void RunSession(const char* Locale, SessionRun& R) {
  const std::string Dir = testsupport::MakeTempDir("nlk-charset");
  ASSERT_FALSE(Dir.empty());
  const std::string Program = ProgramPath();
  const std::string Lang = std::string("LANG=") + Locale;
  winsize Size{};
  Size.ws_row = PaneRows;
  Size.ws_col = PaneCols;
  int Master = -1;
  const pid_t Pid = forkpty(&Master, nullptr, nullptr, &Size);
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    const char* Env[] = {Lang.c_str(), "TERM=xterm", "PATH=/usr/bin:/bin", nullptr};
    if (chdir(Dir.c_str()) == 0) {
      execle(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr), Env);
    }
    _exit(127);
  }

  R.TitleShown = ReadUntil(Master, R.Out, NowMs() + DefaultTimeoutMs, HasTitle);
  if (R.TitleShown) {
    const std::string First = FirstKeys();
    EXPECT_EQ(write(Master, First.data(), First.size()), static_cast<ssize_t>(First.size()));
    R.NameEntered = ReadUntil(Master, R.Out, NowMs() + DefaultTimeoutMs, HasSecondQuestion);
    const std::string Keys = OtherKeys();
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

// The title screen's middle dots in the locale's set where it has them, its
// lines and blocks as ASCII stand-ins (neither set has them); é ü £ ß typed
// as the locale's bytes, echoed as them, and stored as code page 437 (or
// dropped where the set has no such characters).
TEST(LocaleCharset, TitleGlyphsAndTypedLettersInTheLocalesSet) {
  struct Case {
    const char* Locale;
    std::string TitleDot;  // how the title's middle dot comes out
    std::string Echo;      // the typed name as the terminal gets it back
    std::string Stored;    // and as NLK.APP holds it
  };
  const Case Cases[] = {
      {Latin1Locale, "\xB7", TypedLatin1, StoredCp437},
      {"C", ".", "", ""},
  };
  // The locale is part of the test set-up: without it this test cannot show anything.
  ASSERT_NE(std::setlocale(LC_CTYPE, Latin1Locale), nullptr)
      << "locale " << Latin1Locale << " is not installed (scripts/setup.sh makes it: "
      << "localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1)";
  std::setlocale(LC_CTYPE, "C");

  std::string Fixture;
  ASSERT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Fixture));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Locale);
    SessionRun R;
    RunSession(C.Locale, R);
    ASSERT_TRUE(R.TitleShown) << "no title screen; the terminal got:\n" << R.Out;
    EXPECT_TRUE(R.NameEntered) << "the second question never came";
    EXPECT_TRUE(WIFEXITED(R.Status) && WEXITSTATUS(R.Status) == 0) << "status " << R.Status;

    const std::string Title = R.Out.substr(0, R.Out.find(TitlePrompt) + std::strlen(TitlePrompt));
    EXPECT_NE(Title.find(C.TitleDot + " --------"), std::string::npos);
    EXPECT_NE(Title.find("-------- " + C.TitleDot), std::string::npos);
    EXPECT_NE(Title.find("###"), std::string::npos);
    for (std::size_t I = 0; I < Title.size(); ++I) {
      const unsigned char B = static_cast<unsigned char>(Title[I]);
      if (B >= 0x80) {
        EXPECT_EQ(std::string(1, static_cast<char>(B)), C.TitleDot) << "byte " << I;
      }
    }
    if (!C.Echo.empty()) {
      EXPECT_NE(R.Out.find(C.Echo, Title.size()), std::string::npos);
    }

    std::string Expected = Fixture;
    for (const char* Answer :
         {"Pat Example", "A friendly board for programmers and readers of science fiction."}) {
      const std::size_t At = Expected.find(Answer);
      ASSERT_NE(At, std::string::npos) << Answer;
      Expected.replace(At, std::strlen(Answer), C.Stored);
    }
    EXPECT_EQ(R.Written, Expected);
  }
}

}  // namespace
}  // namespace e2e
