// support/ without the program's hooks, as the tools and the fuzz targets run
// it: nothing reaches the window framework or the platform behind the hooks.
#include "support/hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/vcl/application.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "support/crc.h"
#include "support/errreport.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(SupportHooks, WithoutThemTheBoxGoesToStandardErrorAndNothingElseHappens) {
  TempDir dir;
  const std::string data = dir.write("data.bin", std::string(40000, 'x'));
  // Were support to call the framework or the platform itself, these would
  // see the box, the pumps and the log.
  ScriptedMessageBoxes boxes;
  win32_setmodulepath_for_testing(dir.file("setup.exe"));
  const SupportHooks before = installSupportHooks(SupportHooks{});
  const unsigned long pumps = Application->PumpCount();

  ::testing::internal::CaptureStderr();
  err_report("ccf_open", 220, "File not found");
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::uint32_t crc = 0;
  const bool read = crc_file(data.c_str(), crc);

  installSupportHooks(before);
  win32_setmodulepath_for_testing("");
  EXPECT_EQ(0u, said.find("[Error]\nAn application error has occurred."));
  EXPECT_NE(std::string::npos, said.find("Error:\tFile not found at line 220.\nModule:\tccf_open\nCount :\t")) << said;
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("setup.err")));
  EXPECT_TRUE(read);
  EXPECT_EQ(pumps, Application->PumpCount());
}

}  // namespace
