// The run-time error stop: the report's form, where it goes, the exit codes,
// and the host errors' numbers.
#include "console/errorstop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/ioerror.h"
#include "tests/support/scripted.h"

namespace {

TEST(ErrorStopTest, ReportHasThreeDigitsAndUpperCaseHex) {
  char Out[40];
  // The upper 16 bits go before the colon and the lower 16 behind it, each as four digits. The
  // text has 31 characters, so 40 bytes leave room for the terminating zero.
  console::FormatReport(5, 0x1A2B0033, Out);
  EXPECT_STREQ(Out, "Runtime error 005 at 1A2B:0033.");
  console::FormatReport(101, 0x0000FFFF, Out);
  EXPECT_STREQ(Out, "Runtime error 101 at 0000:FFFF.");
}

TEST(ErrorStopTest, LocationNamesTheLineAndTellsFilesApart) {
  console::SourcePlace Here = console::HereIs();
  std::uint32_t L = console::LocationOf(Here);
  // The low half is the source line of the HereIs call two lines up; a line put in between would
  // break the 2.
  EXPECT_EQ(L & 0xFFFF, __LINE__ - 2);
  // The high half depends on the file, so two places in this file share it.
  EXPECT_EQ(console::LocationOf(console::HereIs()) >> 16, L >> 16);
  EXPECT_NE(console::LocationOf({"console/textfile.cpp", 1}) >> 16, L >> 16);
}

TEST(ErrorStopTest, CheckIoPassesWhenNothingFailed) {
  // The pending error is a global, so it is cleared here. The test passes simply by CheckIo
  // returning.
  console::PendingIoError = 0;
  console::CheckIo();
  SUCCEED();
}

TEST(ErrorStopDeathTest, PendingErrorStopsWithReportAtTheCursor) {
  EXPECT_EXIT(
      {
        platform::scripted::Start();
        console::ResetConsole();
        console::OpenConsole();
        platform::scripted::SetDumpAtExit(true);
        console::MoveCursor(1, 7);
        console::WriteText("before");
        console::EndLine();
        console::PendingIoError = 5;
        console::CheckIo();
      },
      ::testing::ExitedWithCode(5), "before\nRuntime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n\n");
}

TEST(ErrorStopDeathTest, ExitProgramPassesItsCode) {
  // The empty pattern matches whatever is printed, so only the exit code counts.
  EXPECT_EXIT(console::ExitProgram(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(console::ExitProgram(255), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(console::ErrorStop(101, 0), ::testing::ExitedWithCode(101), "");
}

TEST(IoErrorTest, HostErrorsMapToTheirNumbers) {
  // Several host errors share one number: the permission errors, the read-only file system and the
  // directory case all give 5.
  struct Case {
    int Errno;
    std::uint16_t Number;
  } Cases[] = {{ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},   {EACCES, 5},
               {EPERM, 5},   {EROFS, 5},   {EISDIR, 5}, {ENOSPC, 101}, {EDQUOT, 101},
               {EFBIG, 101}, {EIO, 162},   {EINVAL, 29}};
  for (const Case& C : Cases) EXPECT_EQ(console::IoErrorFromErrno(C.Errno), C.Number) << C.Errno;
}

}  // namespace
