// The error reporter on Windows: the log is a text file (CRLF line ends)
// beside the executable, and the box goes through the window framework.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/hooks/program_hooks.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "support/errreport.h"
#include "tests/common/temp_dir.h"

namespace {

// The hooks go in first so the reports reach the scripted boxes, and the module path is set to
// SETUP.EXE in the temp folder so the log is written beside it.
TEST(WindowsErrorReporter, LogLinesEndInCrLfAndTheBoxIsTheFrameworks) {
  installProgramHooks();
  TempDir dir;
  ScriptedMessageBoxes boxes;
  win32_setmodulepath_for_testing(dir.path() + "\\SETUP.EXE");
  err_report("ccf_open", 123, "Unable\nto read");
  err_report("ccm_decompress1", 7, "Failed CRC");
  // An empty path puts the running program's own path back for later tests.
  win32_setmodulepath_for_testing("");

  // The log takes the program's name with .err in place of .exe; the newline in the first message
  // appears there as a period, "Unable.to read".
  const std::string logged = TempDir::read(dir.path() + "\\SETUP.err");
  const std::regex lines(
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:  Error :  Unable\\.to read at line 123\\.\r\n"
      "                      Module:  ccf_open\r\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:  Error :  Failed CRC at line 7\\.\r\n"
      "                      Module:  ccm_decompress1\r\n");
  EXPECT_TRUE(std::regex_match(logged, lines)) << logged;

  // Each report shows one box, so the second report's box is at index 1.
  ASSERT_EQ(2u, boxes.shown().size());
  EXPECT_EQ("Error", boxes.shown()[1].caption);
  EXPECT_NE(std::string::npos, boxes.shown()[1].text.find("Module:\tccm_decompress1\n"));
}

TEST(WindowsErrorReporter, TheModulePathIsTheRunningProgram) {
  // Without an override the path is the test executable's, drive-qualified.
  const std::string self = win32_modulepath();
  ASSERT_GT(self.size(), 4u);
  EXPECT_EQ(".exe", self.substr(self.size() - 4));
  EXPECT_NE(std::string::npos, self.find(":\\")) << self;
}

}  // namespace
