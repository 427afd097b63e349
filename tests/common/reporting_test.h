// A test whose error reports go to the log of a "setup.exe" in its own
// folder, with every message box captured.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/hooks/program_hooks.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/common/temp_dir.h"

class ReportingTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedMessageBoxes boxes;
  void SetUp() override {
    installProgramHooks();
    win32_setmodulepath_for_testing(dir.file("setup.exe"));
  }
  void TearDown() override { win32_setmodulepath_for_testing(""); }
  // The log is a text file: read in text mode, its lines end in "\n" on
  // every platform (the file holds CRLF on Windows).
  std::string log() const {
    std::ifstream in(dir.file("setup.err"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};
