#include "support/errreport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "app/hooks/program_hooks.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/common/as_nobody.h"
#include "tests/common/temp_dir.h"

namespace {

class ErrorReporter : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedMessageBoxes boxes;
  std::string exe, log;
  void SetUp() override {
    installProgramHooks();
    exe = dir.file("setup.exe");
    log = dir.file("setup.err");
    win32_setmodulepath_for_testing(exe);
  }
  void TearDown() override { win32_setmodulepath_for_testing(""); }
};

TEST_F(ErrorReporter, LogsTwoLinesAndShowsTheBox) {
  const std::uint32_t before = err_count;
  EXPECT_TRUE(err_report("ccf_open", 123, "Unable to read"));
  EXPECT_EQ(before + 1, err_count);

  const std::string logged = TempDir::read(log);
  const std::regex lines(
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:  Error :  Unable to read at line 123\\.\n"
      "                      Module:  ccf_open\n");
  EXPECT_TRUE(std::regex_match(logged, lines)) << logged;

  ASSERT_EQ(1u, boxes.shown().size());
  const ShownBox& box = boxes.shown()[0];
  EXPECT_EQ("Error", box.caption);
  EXPECT_EQ(static_cast<unsigned>(MB_OK), box.flags);
  EXPECT_EQ(
      "An application error has occurred.  PLEASE WRITE DOWN the bottom 3 lines\n"
      "of information and call a support technician to diagnose the issue.\n"
      "IT IS POSSIBLE that this error will be followed by more errors.\n"
      "Click the OK button to continue.\n\n"
      "Error:\tUnable to read at line 123.\nModule:\tccf_open\nCount :\t" +
          std::to_string(err_count) + "\n",
      box.text);
}

TEST_F(ErrorReporter, DateIsMonthFirst) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  err_report("m", 1, "x");
  char expected[40];
  std::snprintf(expected, sizeof expected, "%2.2d.%2.2d.%4.4d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  EXPECT_EQ(expected, TempDir::read(log).substr(0, 10));
}

TEST_F(ErrorReporter, CountRunsOnAcrossReports) {
  err_count = 0;
  for (int i = 0; i < 3; ++i) err_report("ccm_decompress1", 298, "Failed CRC");
  ASSERT_EQ(3u, boxes.shown().size());
  EXPECT_NE(std::string::npos, boxes.shown()[2].text.find("\nCount :\t3\n"));
  // Appended, never rewritten: six lines for three reports.
  const std::string logged = TempDir::read(log);
  EXPECT_EQ(6, std::count(logged.begin(), logged.end(), '\n'));
}

TEST_F(ErrorReporter, ControlAndHighCharactersBecomeDots) {
  const char message[] = {'a', '\n', 'b', '\t', 'c', '\x7f', '\x80', '\x81', '\xff', ' ', '~', 0};
  err_report("mod\tule", 7, message);
  const std::string logged = TempDir::read(log);
  EXPECT_NE(std::string::npos, logged.find("Error :  a.b.c\x7f\x80.. ~ at line 7.\n")) << logged;
  EXPECT_NE(std::string::npos, logged.find("Module:  mod\tule\n")) << "the module name is not changed";
  EXPECT_NE(std::string::npos, boxes.shown()[0].text.find("Error:\ta.b.c\x7f\x80.. ~ at line 7."));
}

TEST_F(ErrorReporter, ExistingLogIsAppendedTo) {
  dir.write("setup.err", "earlier run\n");
  err_report("m", 1, "x");
  EXPECT_EQ(0u, TempDir::read(log).find("earlier run\n"));
  EXPECT_NE(std::string::npos, TempDir::read(log).find("Module:  m\n"));
}

TEST_F(ErrorReporter, UnwritableFolderStillShowsTheBox) {
  chmod(dir.path().c_str(), 0555);
  // The child's exit code is the number of boxes it was shown.
  EXPECT_EXIT(asNobody([&] {
                if (access(dir.path().c_str(), W_OK) == 0) std::_Exit(101);
                ScriptedMessageBoxes inner;
                err_report("m", 1, "x");
                std::_Exit(static_cast<int>(inner.shown().size()));
              }),
              ::testing::ExitedWithCode(1), "");
  chmod(dir.path().c_str(), 0755);
  EXPECT_NE(0, access(log.c_str(), F_OK));
}

TEST_F(ErrorReporter, LogThatIsAFolderStillShowsTheBox) {
  mkdir(log.c_str(), 0755);
  err_report("m", 1, "x");
  EXPECT_EQ(1u, boxes.shown().size());
}

TEST_F(ErrorReporter, LogBesideAFolderThatIsNotThereStillShowsTheBox) {
  win32_setmodulepath_for_testing(dir.file("missing/setup.exe"));
  err_report("m", 1, "x");
  EXPECT_EQ(1u, boxes.shown().size());
  EXPECT_NE(0, access(dir.file("missing").c_str(), F_OK));
}

TEST_F(ErrorReporter, OverlongTextsAreCutNotOverrun) {
  const std::string message(5000, 'm');
  const std::string module(3000, 'q');
  err_report(module.c_str(), 1, message.c_str());
  const std::string logged = TempDir::read(log);
  EXPECT_NE(std::string::npos, logged.find("Error :  " + std::string(1023, 'm') + " at line 1.\n"));
  ASSERT_EQ(1u, boxes.shown().size());
  EXPECT_EQ(1599u, boxes.shown()[0].text.size());
}

TEST(ErrorLogPath, ExtensionIsReplacedOrAppended) {
  struct {
    const char* exe;
    const char* log;
  } cases[] = {
      {"/opt/tools/setup.exe", "/opt/tools/setup.err"},
      {"/opt/tools/SETUP.EXE", "/opt/tools/SETUP.err"},
      {"/opt/tools/setup", "/opt/tools/setup.err"},
      {"/opt/tools/a.b/setup", "/opt/tools/a.b/setup.err"},
      {"/opt/tools/.exe", "/opt/tools/.exe.err"},
      {"/opt/tools/setup.gz", "/opt/tools/setup.gz.err"},
      {"x", "x.err"},
  };
  for (const auto& c : cases) {
    char out[256];
    err_logpath(c.exe, out, sizeof out);
    EXPECT_STREQ(c.log, out) << c.exe;
  }
  // A path that does not fit is no path: never a prefix that names another file.
  const char* exe = "/opt/tools/setup.exe";
  char exact[sizeof "/opt/tools/setup.err"];
  EXPECT_TRUE(err_logpath(exe, exact, sizeof exact));
  EXPECT_STREQ("/opt/tools/setup.err", exact);
  char small[sizeof exact - 1];
  EXPECT_FALSE(err_logpath(exe, small, sizeof small));
  EXPECT_STREQ("", small);
}

TEST_F(ErrorReporter, ExecutablePathTooLongForTheLogLogsNothing) {
  // Real folders deep enough that the first 1,599 characters of the
  // executable's path, all that the log path can hold, name an existing file.
  std::string deep = dir.path();
  while (deep.size() < 1400) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
  }
  const std::string victim = deep + "/" + std::string(1599 - deep.size() - 1, 'v');
  std::ofstream(victim) << "keep";
  ASSERT_EQ("keep", TempDir::read(victim));
  win32_setmodulepath_for_testing(victim + "/tools/setup.exe");
  err_report("m", 1, "x");
  EXPECT_EQ(1u, boxes.shown().size());
  EXPECT_EQ("keep", TempDir::read(victim));
}

}  // namespace
