// Whole runs of the program in a real terminal emulator: the example
// application written byte for byte, an upgrade, Ctrl-C on the way, and the
// application file's failures (as an unprivileged user, and on a full disk),
// each keeping the file written before, and a save in place as that user.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/privilege.h"
#include "tests/support/tempdir.h"

namespace e2e {
namespace {

const std::vector<std::string> Screen1Texts = {
    "Pat Example", "The Example Board", "Sam Sample", "123 Any Street", "Sampletown",
    "Anystate",    "A1B 2C3",           "555-0134",   "555-0187",       ""};
const char* const Description = "A friendly board for programmers and readers of science fiction.";

std::string Fixture() {
  std::string Text;
  EXPECT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Text));
  return Text;
}

bool Line(Session& S, const std::string& Text) {
  return (Text.empty() || SendText(S, Text)) && SendKeys(S, {"Enter"});
}

// Title key, then the first screen up to its "Press Enter To Continue..." line.
bool AnswerScreen1(Session& S, const char* Type) {
  if (!WaitForText(S, "Hit Enter To Continue.....")) return false;
  bool Ok = SendKeys(S, {"Enter"}) && SendText(S, Type);
  for (const std::string& T : Screen1Texts) Ok = Ok && Line(S, T);
  return Ok && SendText(S, "yYyyNnnnn");
}

// Enter on screen 1, then screen 2 up to its "Press Enter" line.
bool AnswerScreen2(Session& S, bool Upgrade) {
  bool Ok = SendKeys(S, {"Enter"}) && Line(S, "2") && Line(S, "Example BBS 1.0") &&
            SendText(S, "y") && Line(S, "Example Mail Door") && Line(S, "18") && Line(S, "None") &&
            SendText(S, "n") && Line(S, "Any nearby hub") && Line(S, Description);
  if (Upgrade) Ok = Ok && Line(S, "1:234/567");
  return Ok && Line(S, "03-15-1994");
}

// Files in a directory other than NLK.APP: what a failure left behind.
// Enter at the end of the second screen, then at the closing screen: the run
// ends with exit code 0.
void EndsNormally(Session& S) {
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  ASSERT_TRUE(WaitForText(S, "The file NLK.APP has been created for you."));
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 0);
}

std::vector<std::string> Leftovers(const std::string& Dir) {
  std::vector<std::string> Names;
  if (DIR* D = opendir(Dir.c_str())) {
    while (dirent* E = readdir(D)) {
      std::string N = E->d_name;
      if (N != "." && N != ".." && N != "NLK.APP" && N != "filler" && N != "run.sh")
        Names.push_back(N);
    }
    closedir(D);
  }
  return Names;
}

class ApplicationTest : public ::testing::Test {
 protected:
  void TearDown() override { StopSession(S); }
  Session S;
};

// Every test starts a tmux server; none may leave its socket or directory,
// nor the socket's directory, and both are under the scratch directory
// ($TMPDIR, else /tmp), not in tmux's own /tmp/tmux-UID.
TEST_F(ApplicationTest, StoppedSessionLeavesNeitherItsSocketNorItsDirectory) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(WaitForText(S, "Hit Enter To Continue....."));
  std::string Socket = S.SocketPath, Dir = S.Dir;
  ASSERT_FALSE(Socket.empty());
  ASSERT_TRUE(FileExists(Socket));
  std::string SocketDir = Socket.substr(0, Socket.rfind('/'));
  std::string Base = Dir.substr(0, Dir.rfind('/'));
  EXPECT_EQ(SocketDir.substr(0, SocketDir.rfind('/')), Base) << Socket;
  StopSession(S);
  EXPECT_FALSE(FileExists(Socket));
  EXPECT_FALSE(FileExists(SocketDir));
  EXPECT_FALSE(FileExists(Dir));
}

TEST_F(ApplicationTest, ExampleRunWritesTheExampleFileAndEndsOnTheScrolledClosingScreen) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(AnswerScreen1(S, "n"));
  ASSERT_TRUE(WaitForText(S, "    Other [Y/N]: No"));
  ASSERT_TRUE(AnswerScreen2(S, false));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Enter Todays Date (mm-dd-yyyy): 03-15-1994", &Sc));
  EXPECT_EQ(RowText(Sc, 18), "Enter Todays Date (mm-dd-yyyy): 03-15-1994");
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  ASSERT_TRUE(WaitForText(S, "The file NLK.APP has been created for you."));
  std::string Written;
  ASSERT_TRUE(ReadFile(DirFile(S, "NLK.APP"), Written));
  EXPECT_EQ(Written, Fixture());

  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 0);
  ASSERT_TRUE(Capture(S, Sc));
  // One row up: row 3's text now stands on row 2, the prompt of row 25 on row 24.
  EXPECT_EQ(RowText(Sc, 2), "   The file NLK.APP has been created for you.  If you have made any")
      << DumpScreen(Sc);
  EXPECT_EQ(RowText(Sc, 19),
            "   Late calls/emergency's non-collect at (555) 555-0119 till Midnight.");
  EXPECT_EQ(RowText(Sc, 24), "Press Enter To Continue...");
  EXPECT_EQ(RowText(Sc, 25), "");
  EXPECT_EQ(Sc.CursorX, 0);
  EXPECT_EQ(Sc.CursorY, 24);
  // tmux reports the background of written cells only, not of cleared ones.
  EXPECT_EQ(CellAt(Sc, 4, 2).Fg, 11);
  EXPECT_EQ(CellAt(Sc, 4, 2).Bg, 1);
  EXPECT_EQ(CellAt(Sc, 1, 24).Fg, 15);
  EXPECT_EQ(CellAt(Sc, 1, 24).Bg, 1);
}

// tmux as it comes, status line on, in an 80 x 25 window (itself a pane of
// the test's tmux) leaves the program 24 rows: the form runs without the
// notice, each screen with one empty row left out (the first where every
// other run of them is as short), and the file is the example's.
class StatusLineTest : public ApplicationTest {
 protected:
  void TearDown() override {
    if (!S.Dir.empty()) {
      Spawned R;
      RunCommand({"tmux", "-S", DirFile(S, "inner.sock"), "kill-server"}, S.Dir, R);
    }
    ApplicationTest::TearDown();
  }
};

TEST_F(StatusLineTest, ExampleRunInTheRowsAboveTmuxsStatusLine) {
  ASSERT_TRUE(StartScript(S, "tmux -S \"$PWD/inner.sock\" -f /dev/null new-session " +
                                 ShellQuote(ProgramCommand() + "; echo $? > rc") + "\n"));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Hit Enter To Continue.....", &Sc));
  EXPECT_EQ(RowText(Sc, 24), "Hit Enter To Continue.....") << DumpScreen(Sc);
  EXPECT_EQ(Sc.CursorY, 23);
  EXPECT_FALSE(ScreenContains(Sc, "enlarge")) << DumpScreen(Sc);
  ASSERT_TRUE(AnswerScreen1(S, "n"));
  ASSERT_TRUE(WaitForText(S, "    Other [Y/N]: No", &Sc));
  EXPECT_EQ(RowText(Sc, 1), "Please Answer The Following Questions:") << DumpScreen(Sc);
  ASSERT_TRUE(AnswerScreen2(S, false));
  ASSERT_TRUE(WaitForText(S, "Enter Todays Date (mm-dd-yyyy): 03-15-1994", &Sc));
  EXPECT_EQ(RowText(Sc, 18), "Enter Todays Date (mm-dd-yyyy): 03-15-1994") << DumpScreen(Sc);
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  ASSERT_TRUE(WaitForText(S, "The file NLK.APP has been created for you.", &Sc));
  std::string Written;
  ASSERT_TRUE(ReadFile(DirFile(S, "NLK.APP"), Written));
  EXPECT_EQ(Written, Fixture());
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  std::string Rc;
  ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
  EXPECT_EQ(Rc, "0");
}

TEST_F(ApplicationTest, UpgradeAsksForTheNodeIdAndWritesIt) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(AnswerScreen1(S, "u"));
  ASSERT_TRUE(AnswerScreen2(S, true));
  Screen Sc;
  ASSERT_TRUE(WaitForText(S, "Enter Todays Date (mm-dd-yyyy): 03-15-1994", &Sc));
  EXPECT_EQ(RowText(Sc, 18), "");
  EXPECT_EQ(RowText(Sc, 19), "        Enter your Node ID: 1:234/567");
  EXPECT_EQ(RowText(Sc, 20), "Enter Todays Date (mm-dd-yyyy): 03-15-1994");
  ASSERT_NO_FATAL_FAILURE(EndsNormally(S));
  std::string Expected = Fixture();
  Expected.replace(0, 1, "U");
  std::size_t NodeLine = Expected.find("\r\n\r\n03-15-1994");
  ASSERT_NE(NodeLine, std::string::npos);
  Expected.insert(NodeLine + 2, "1:234/567");
  std::string Written;
  ASSERT_TRUE(ReadFile(DirFile(S, "NLK.APP"), Written));
  EXPECT_EQ(Written, Expected);
}

TEST_F(ApplicationTest, CtrlCInTheMiddleOfScreen2Exits255AndWritesNothing) {
  ASSERT_TRUE(StartProgram(S));
  ASSERT_TRUE(AnswerScreen1(S, "n"));
  ASSERT_TRUE(SendKeys(S, {"Enter"}) && Line(S, "2") && SendText(S, "Example"));
  ASSERT_TRUE(WaitForText(S, "Type Of BBS Software Used: Example"));
  ASSERT_TRUE(SendKeys(S, {"C-c"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, 255);
  Screen Sc;
  ASSERT_TRUE(Capture(S, Sc));
  EXPECT_EQ(RowText(Sc, 6), "                 Type Of BBS Software Used: Example^C");
  EXPECT_FALSE(FileExists(DirFile(S, "NLK.APP")));
}

// The terminal's modes are the same after a normal end and after an error
// stop as before the program started.
TEST_F(ApplicationTest, TerminalModesComeBackAfterANormalEndAndAnErrorStop) {
  for (bool Fail : {false, true}) {
    SCOPED_TRACE(Fail ? "error stop" : "normal end");
    ASSERT_TRUE(StartScript(S, std::string(Fail ? "mkdir NLK.APP\n" : "") + "stty -g > before\n" +
                                   ProgramCommand() +
                                   "\necho $? > rc\nstty -g > after\nexec sleep 60\n"));
    ASSERT_TRUE(AnswerScreen1(S, "n"));
    ASSERT_TRUE(AnswerScreen2(S, false));
    ASSERT_TRUE(SendKeys(S, {"Enter"}));
    if (!Fail) {
      ASSERT_TRUE(WaitForText(S, "The file NLK.APP has been created for you."));
      ASSERT_TRUE(SendKeys(S, {"Enter"}));
    }
    std::string Rc, Before, After;
    ASSERT_TRUE(WaitForFile(DirFile(S, "after"), After));
    ASSERT_TRUE(WaitForFile(DirFile(S, "rc"), Rc));
    ASSERT_TRUE(WaitForFile(DirFile(S, "before"), Before));
    EXPECT_EQ(std::stoi(Rc), Fail ? 5 : 0);
    EXPECT_EQ(After, Before);
    Screen Sc;
    ASSERT_TRUE(Capture(S, Sc));
    EXPECT_TRUE(Sc.CursorVisible);
    EXPECT_EQ(ScreenContains(Sc, "Runtime error 005 at "), Fail) << DumpScreen(Sc);
    StopSession(S);
  }
}

// A directory root owns and others may enter but not write.
std::string MakeDir(mode_t Mode) {
  std::string Dir = testsupport::MakeTempDir("nlkapp-e2e");
  if (!Dir.empty()) chmod(Dir.c_str(), Mode);
  return Dir;
}

void WriteFileBytes(const std::string& Path, const std::string& Data, mode_t Mode) {
  std::ofstream(Path, std::ios::binary) << Data;
  chmod(Path.c_str(), Mode);
}

// Runs the session up to the file stage and expects the error stop.
void ExpectErrorStop(Session& S, int Number, const std::string& OldFile) {
  ASSERT_TRUE(AnswerScreen1(S, "n"));
  ASSERT_TRUE(AnswerScreen2(S, false));
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code));
  EXPECT_EQ(Code, Number);
  Screen Sc;
  ASSERT_TRUE(Capture(S, Sc));
  char Report[32];
  std::snprintf(Report, sizeof Report, "Runtime error %03d at ", Number);
  // Reported at the cursor, on the row the last "Press Enter" line's Enter
  // opened; its own line end scrolls the screen once more.
  std::string ReportRow = RowText(Sc, 24);
  EXPECT_EQ(ReportRow.rfind(Report, 0), 0u) << DumpScreen(Sc);
  EXPECT_EQ(ReportRow.size(), 31u) << ReportRow;
  EXPECT_EQ(RowText(Sc, 23), "Press Enter To Continue...");
  EXPECT_EQ(RowText(Sc, 25), "");
  EXPECT_EQ(Sc.CursorY, 24);
  EXPECT_EQ(Sc.CursorX, 0);
  EXPECT_FALSE(ScreenContains(Sc, "The file NLK.APP has been created"));
  std::string Now;
  if (OldFile.empty()) {
    EXPECT_FALSE(FileExists(DirFile(S, "NLK.APP")));
  } else {
    ASSERT_TRUE(ReadFile(DirFile(S, "NLK.APP"), Now));
    EXPECT_EQ(Now, OldFile);
  }
  EXPECT_TRUE(Leftovers(S.Dir).empty());
}

const char* const OldApplication = "U\r\nan earlier application\r\n";

class FileFailureTest : public ApplicationTest {
 protected:
  void SetUp() override { NLK_REQUIRE_ROOT("to run the program as nobody"); }
  void TearDown() override {
    ApplicationTest::TearDown();
    std::error_code Ignored;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, Ignored);
  }
  std::string Dir;
};

// Permission denials, each stopping with error 5 before anything is written.
struct DenialCase {
  const char* Name;
  mode_t DirMode;
  mode_t OldFileMode;  // 0: no earlier NLK.APP
};

class DenialTest : public FileFailureTest, public ::testing::WithParamInterface<DenialCase> {};

TEST_P(DenialTest, StopsWithError5AndKeepsWhatWasThere) {
  const DenialCase& C = GetParam();
  Dir = MakeDir(C.DirMode);
  ASSERT_FALSE(Dir.empty());
  if (C.OldFileMode != 0) WriteFileBytes(Dir + "/NLK.APP", OldApplication, C.OldFileMode);
  SessionOptions O;
  O.Dir = Dir;
  ASSERT_TRUE(StartSession(S, AsNobody(ProgramCommand()), O));
  ExpectErrorStop(S, 5, C.OldFileMode != 0 ? OldApplication : "");
}

INSTANTIATE_TEST_SUITE_P(AsNobody, DenialTest,
                         ::testing::Values(DenialCase{"ReadOnlyApplicationFile", 0777, 0444},
                                           DenialCase{"DirectoryTheUserMayNotWrite", 0755, 0}),
                         [](const ::testing::TestParamInfo<DenialCase>& I) {
                           return std::string(I.param.Name);
                         });

// A writable file in a directory the user may not write: saved in place,
// the same file with its mode and owner.
TEST_F(FileFailureTest, WritableFileInADirectoryTheUserMayNotWriteIsSavedInPlace) {
  Dir = MakeDir(0755);
  ASSERT_FALSE(Dir.empty());
  std::string Path = Dir + "/NLK.APP";
  WriteFileBytes(Path, OldApplication, 0666);
  struct stat Before;
  ASSERT_EQ(stat(Path.c_str(), &Before), 0);
  SessionOptions O;
  O.Dir = Dir;
  ASSERT_TRUE(StartSession(S, AsNobody(ProgramCommand()), O));
  ASSERT_TRUE(AnswerScreen1(S, "n"));
  ASSERT_TRUE(AnswerScreen2(S, false));
  ASSERT_NO_FATAL_FAILURE(EndsNormally(S));
  std::string Now;
  ASSERT_TRUE(ReadFile(Path, Now));
  EXPECT_EQ(Now, Fixture());
  struct stat After;
  ASSERT_EQ(stat(Path.c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mode, Before.st_mode);
  EXPECT_EQ(After.st_uid, Before.st_uid);
  EXPECT_TRUE(Leftovers(Dir).empty());
}

// A save in place that must wait for another run's (the test holds the lock
// as that run would) is cut short by Ctrl-C, SIGTERM or any other signal that
// ends the program, well within the wait's 10 seconds, and the file stays as
// it was. Those the program ends on itself give 255; the others (read from
// the signal descriptor) end it by the signal.
struct WaitEnd {
  const char* Name;
  const char* Key;  // else Signal is sent
  int Signal;
  int Exit = 255;
};

void PrintTo(const WaitEnd& C, std::ostream* O) {
  *O << C.Name;
}

class SaveWaitTest : public ApplicationTest, public ::testing::WithParamInterface<WaitEnd> {};

TEST_P(SaveWaitTest, EndsTheWaitForAnotherRunsSave) {
  const WaitEnd& C = GetParam();
  // A key goes to the program alone; a signal needs its pid.
  ASSERT_TRUE(C.Key != nullptr ? StartProgram(S)
                               : StartSession(S, WithPidFile(ProgramCommand(), "pid")));
  const std::string Path = DirFile(S, "NLK.APP");
  WriteFileBytes(Path, OldApplication, 0644);
  ASSERT_EQ(link(Path.c_str(), DirFile(S, "NLK.BAK").c_str()), 0);
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(flock(Fd, LOCK_EX), 0);
  ASSERT_TRUE(AnswerScreen1(S, "n"));
  ASSERT_TRUE(AnswerScreen2(S, false));
  ASSERT_TRUE(WaitForText(S, "Enter Todays Date (mm-dd-yyyy): 03-15-1994"));
  ASSERT_TRUE(SendKeys(S, {"Enter"}));
  usleep(500 * 1000);
  Screen Waiting;
  ASSERT_TRUE(Capture(S, Waiting));
  EXPECT_TRUE(ScreenContains(Waiting, "Press Enter To Continue...")) << DumpScreen(Waiting);
  if (C.Key != nullptr) {
    ASSERT_TRUE(SendKeys(S, {C.Key}));
  } else {
    ASSERT_TRUE(SignalProgram(S, C.Signal));
  }
  int Code = -1;
  ASSERT_TRUE(WaitForExit(S, Code, 3000));
  close(Fd);
  Screen Sc;
  ASSERT_TRUE(Capture(S, Sc));
  EXPECT_EQ(Code, C.Exit) << DumpScreen(Sc);
  EXPECT_FALSE(ScreenContains(Sc, "Runtime error")) << DumpScreen(Sc);
  EXPECT_FALSE(ScreenContains(Sc, "The file NLK.APP has been created")) << DumpScreen(Sc);
  std::string Now;
  ASSERT_TRUE(ReadFile(Path, Now));
  EXPECT_EQ(Now, OldApplication);
}

INSTANTIATE_TEST_SUITE_P(Save, SaveWaitTest,
                         ::testing::Values(WaitEnd{"CtrlC", "C-c", 0},
                                           WaitEnd{"Sigterm", nullptr, SIGTERM},
                                           WaitEnd{"Sighup", nullptr, SIGHUP},
                                           WaitEnd{"Sigquit", nullptr, SIGQUIT, 128 + SIGQUIT},
                                           WaitEnd{"Sigusr1", nullptr, SIGUSR1, 128 + SIGUSR1}),
                         [](const ::testing::TestParamInfo<WaitEnd>& I) {
                           return std::string(I.param.Name);
                         });

// A full disk: a tiny file system of our own when root may mount one, which
// the old application and a filler use up.
class FullDiskTest : public ApplicationTest {
 protected:
  void SetUp() override {
    NLK_REQUIRE_ROOT("to mount a small file system");
    Dir = MakeDir(0755);
    ASSERT_FALSE(Dir.empty());
    if (mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) {
      GTEST_FAIL() << "cannot mount a small file system here (" << std::strerror(errno)
                   << "; needs CAP_SYS_ADMIN, which a container has only when run privileged): "
                      "the full-disk case was NOT checked";
    }
    Mounted = true;
  }
  void TearDown() override {
    ApplicationTest::TearDown();
    if (Mounted) umount(Dir.c_str());
    rmdir(Dir.c_str());
  }
  void FillUp() {
    std::FILE* F = std::fopen((Dir + "/filler").c_str(), "wb");
    ASSERT_NE(F, nullptr);
    std::setvbuf(F, nullptr, _IONBF, 0);
    char Block[512] = {};
    while (std::fwrite(Block, 1, sizeof Block, F) == sizeof Block) {
    }
    while (std::fwrite(Block, 1, 1, F) == 1) {
    }
    std::fclose(F);
  }
  std::string Dir;
  bool Mounted = false;
};

TEST_F(FullDiskTest, FullDiskStopsWith101AndKeepsTheEarlierFile) {
  WriteFileBytes(Dir + "/NLK.APP", OldApplication, 0644);
  FillUp();
  SessionOptions O;
  O.Dir = Dir;
  ASSERT_TRUE(StartProgram(S, O));
  ExpectErrorStop(S, 101, OldApplication);
}

TEST_F(FullDiskTest, FullDiskLeavesNoPartialFileWhenThereWasNone) {
  FillUp();
  SessionOptions O;
  O.Dir = Dir;
  ASSERT_TRUE(StartProgram(S, O));
  ExpectErrorStop(S, 101, "");
}

// A file-size limit (ulimit -f): the SIGXFSZ the system sends for the write
// does not kill the program; the write fails and the error stop reports it.
TEST_F(ApplicationTest, FileSizeLimitStopsWith101) {
  ASSERT_TRUE(StartScript(S, "ulimit -f 0\nexec " + ProgramCommand() + "\n"));
  ExpectErrorStop(S, 101, "");
}

}  // namespace
}  // namespace e2e
