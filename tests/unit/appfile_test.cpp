// The application file and the text files under it: exact bytes, the
// replacement of an earlier file, and failures that keep the earlier file.
#include "app/appfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/record.h"
#include "app/sequence.h"
#include "console/console.h"
#include "console/errorstop.h"
#include "console/ioerror.h"
#include "console/textfile.h"
#include "tests/support/example_record.h"
#include "tests/support/readfile.h"
#include "tests/support/scripted.h"
#include "tests/support/tempdir.h"

#ifndef NLK_SOURCE_DIR
#define NLK_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as given, and the stream closes on return, so the file is complete for
// the next step.
void WriteAll(const fs::path& P, std::string_view Data) {
  std::ofstream Out(P, std::ios::binary | std::ios::trunc);
  Out << Data;
}

// Everything in the directory but the given names: temporary files left behind.
std::vector<std::string> Leftovers(const fs::path& Dir) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Dir)) {
    std::string N = E.path().filename().string();
    if (N != "NLK.APP") Names.push_back(N);
  }
  return Names;
}

void Set(console::TextRef T, std::string_view S) {
  console::SetText(T, S);
}

// The tests name NLK.APP relative to the working directory and share the global Application, so
// each one gets a new directory and zeroed program state.
class AppFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the first assertion, because GoogleTest runs TearDown even after a fatal
    // failure in SetUp.
    Old = fs::current_path();
    Dir = testsupport::MakeTempDir("nlkapp-file");
    ASSERT_FALSE(Dir.empty());
    fs::current_path(Dir);
    platform::scripted::Start();
    app::ZeroProgramState();
    console::OpenConsole();
  }
  void TearDown() override {
    // Leaves the scratch directory before deleting it, so the process is not left in a directory
    // that is gone.
    fs::current_path(Old);
    fs::remove_all(Dir);
  }
  fs::path Old, Dir;
};

TEST_F(AppFileTest, ExampleApplicationGivesThe294ByteFile) {
  testsupport::FillExampleRecord();
  app::WriteApplicationFile();
  std::string Expected =
      testsupport::WholeFile(fs::path(NLK_SOURCE_DIR) / "tests/fixtures/example.app");
  // Pins the fixture's own size, so that a changed fixture cannot quietly agree with changed
  // output.
  ASSERT_EQ(Expected.size(), 294u);
  EXPECT_EQ(testsupport::WholeFile("NLK.APP"), Expected);
  EXPECT_TRUE(Leftovers(Dir).empty());
}

TEST_F(AppFileTest, EmptyTextsAndBlankMarksGive74Bytes) {
  app::ApplicationRecord& A = app::Application;
  A.ApplicationType = 'U';
  std::memset(A.ModemFlags, ' ', app::ModemCount);
  A.QwkSupport = 'N';
  A.RequestedStatus = 'H';
  app::WriteApplicationFile();
  std::string Got = testsupport::WholeFile("NLK.APP");
  ASSERT_EQ(Got.size(), 74u);
  // The 31 lines add up to 74 bytes: 3 for the type, 10 × 2 for empty texts, 9 × 3 for blank
  // marks, and 24 for the last eleven lines, two of which hold a letter.
  std::string Expected = "U\r\n";
  for (int I = 0; I < 10; ++I) Expected += "\r\n";
  for (int I = 0; I < 9; ++I) Expected += " \r\n";
  Expected += "\r\n\r\nN\r\n\r\n\r\n\r\nH\r\n\r\n\r\n\r\n\r\n";
  EXPECT_EQ(Got, Expected);
}

TEST_F(AppFileTest, TextsAreWrittenWholeWithTheirBlanks) {
  testsupport::FillExampleRecord();
  app::ApplicationRecord& A = app::Application;
  Set(A.StreetAddress.Ref(), "  12 Blank Road  ");
  Set(A.OtherNets.Ref(), std::string(60, 'o'));
  Set(A.Description.Ref(), std::string(72, '\xB0'));
  Set(A.NodeId.Ref(), "1:234/567.89");
  app::WriteApplicationFile();
  std::string Got = testsupport::WholeFile("NLK.APP");
  std::vector<std::string> Lines;
  // Splits at CR LF and steps over both bytes. Text after the last CR LF fails the assertion, so
  // the final line needs its ending too.
  for (std::size_t At = 0; At < Got.size();) {
    std::size_t End = Got.find("\r\n", At);
    ASSERT_NE(End, std::string::npos);
    Lines.push_back(Got.substr(At, End - At));
    At = End + 2;
  }
  ASSERT_EQ(Lines.size(), 31u);
  EXPECT_EQ(Lines[4], "  12 Blank Road  ");
  EXPECT_EQ(Lines[25], std::string(60, 'o'));
  EXPECT_EQ(Lines[28], std::string(72, '\xB0'));
  EXPECT_EQ(Lines[29], "1:234/567.89");
  EXPECT_EQ(Lines[15], " ");
}

TEST_F(AppFileTest, ASecondShorterRunReplacesTheFirstCompletely) {
  testsupport::FillExampleRecord();
  // Makes the first file longer than the second, so any tail left from it would push the size
  // above 74.
  Set(app::Application.Description.Ref(), std::string(72, 'd'));
  app::WriteApplicationFile();
  std::size_t Longer = testsupport::WholeFile("NLK.APP").size();
  app::ZeroProgramState();
  app::Application.ApplicationType = 'N';
  std::memset(app::Application.ModemFlags, ' ', app::ModemCount);
  app::Application.QwkSupport = 'N';
  app::Application.RequestedStatus = 'N';
  app::WriteApplicationFile();
  EXPECT_GT(Longer, 74u);
  EXPECT_EQ(testsupport::WholeFile("NLK.APP").size(), 74u);
  EXPECT_TRUE(Leftovers(Dir).empty());
}

TEST_F(AppFileTest, NewFileGetsOrdinaryPermissions) {
  // A fixed mask makes the result independent of the user's own: 0666 without 022 is 0644. This
  // Old hides the fixture's path of that name.
  mode_t Old = umask(022);
  testsupport::FillExampleRecord();
  app::WriteApplicationFile();
  umask(Old);
  struct stat St;
  ASSERT_EQ(stat("NLK.APP", &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0644u);
}

TEST_F(AppFileTest, BufferedWritesReachTheDiskWhole) {
  console::TextFile F;
  console::AssignText(F, "big.txt");
  console::RewriteText(F);
  std::string Expected;
  for (int I = 0; I < 50; ++I) {
    // With its ending a line takes 39 bytes, so blocks of a power-of-two size end inside lines.
    // The changing letter makes a lost or repeated block show.
    std::string Line(37, static_cast<char>('a' + I % 26));
    console::WriteText(F, Line);
    console::WriteLine(F);
    Expected += Line + "\r\n";
  }
  console::CloseText(F);
  EXPECT_EQ(console::PendingIoError, 0);
  EXPECT_EQ(testsupport::WholeFile("big.txt"), Expected);
}

TEST_F(AppFileTest, MisusedFilesLeaveTheirNumbers) {
  struct Case {
    const char* What;
    void (*Run)(console::TextFile&);
    std::uint16_t Number;
  } Cases[] = {
      {"rewrite unbound", [](console::TextFile& F) { console::RewriteText(F); }, 102},
      {"write not open",
       [](console::TextFile& F) {
         console::AssignText(F, "x.txt");
         console::WriteText(F, "a");
       },
       105},
      {"close not open",
       [](console::TextFile& F) {
         console::AssignText(F, "x.txt");
         console::CloseText(F);
       },
       103},
  };
  for (const Case& C : Cases) {
    // Cleared for each case, since a pending error makes the file operations do nothing and would
    // hide the number expected next.
    console::PendingIoError = 0;
    console::TextFile F{};
    C.Run(F);
    EXPECT_EQ(console::PendingIoError, C.Number) << C.What;
  }
  console::PendingIoError = 0;
}

TEST_F(AppFileTest, LaterOperationsDoNothingWhileAnErrorIsPending) {
  console::TextFile F;
  console::AssignText(F, "late.txt");
  // Set by hand after the assignment, so that RewriteText is the first call to be skipped. The 5
  // must survive: the write and close on an unopened file must not replace it with their own 105
  // or 103.
  console::PendingIoError = 5;
  console::RewriteText(F);
  console::WriteText(F, "abc");
  console::CloseText(F);
  EXPECT_EQ(console::PendingIoError, 5);
  EXPECT_FALSE(fs::exists(Dir / "late.txt"));
  console::PendingIoError = 0;
}

using AppFileDeathTest = AppFileTest;

// Run this just in the child process of a death test: the limit holds for the whole process, and
// an ordinary user cannot raise the hard limit again. SIGXFSZ is ignored because by default it
// kills the process; ignored, it lets the write fail with an error the program can report.
void WriteWithFileSizeLimit(rlim_t Bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit Limit{Bytes, Bytes};
  setrlimit(RLIMIT_FSIZE, &Limit);
  app::WriteApplicationFile();
}

TEST_F(AppFileDeathTest, DirectoryNamedLikeTheFileStopsWithError5) {
  fs::create_directory(Dir / "NLK.APP");
  testsupport::FillExampleRecord();
  // EXPECT_EXIT matches its pattern against the child's standard error, and this setting writes
  // the final screen there.
  platform::scripted::SetDumpAtExit(true);
  EXPECT_EXIT(app::WriteApplicationFile(), ::testing::ExitedWithCode(5), "Runtime error 005 at ");
  EXPECT_TRUE(fs::is_directory(Dir / "NLK.APP"));
  EXPECT_TRUE(Leftovers(Dir).empty());
}

TEST_F(AppFileDeathTest, FullDiskStopsWith101AndKeepsTheOldFile) {
  WriteAll(Dir / "NLK.APP", "the earlier application\r\n");
  testsupport::FillExampleRecord();
  platform::scripted::SetDumpAtExit(true);
  // A file-size limit: the first block that passes it is refused like a full disk.
  EXPECT_EXIT(WriteWithFileSizeLimit(100), ::testing::ExitedWithCode(101), "Runtime error 101 at ");
  EXPECT_EQ(testsupport::WholeFile(Dir / "NLK.APP"), "the earlier application\r\n");
  EXPECT_TRUE(Leftovers(Dir).empty());
}

}  // namespace
