// setup.exe with options: the mode for scripts, run in-process on image
// files with a test setup.exe as the running executable.
#include "app/cli/commandline.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/hooks/program_hooks.h"
#include "platform/win32/module.h"
#include "tests/app/disk_fixture.h"
#include "tests/common/temp_dir.h"
#include "tests/vcl/pump_hook.h"

namespace {
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramHooks();
    image = disk_fixture::sourceImage();
    previous = disk_fixture::driveImage(true);
    drivePath = dir.write("a.img", previous);
    setenv("TARNWELL_DRIVE_A", drivePath.c_str(), 1);
    setenv("TARNWELL_DRIVE_B", dir.file("b.img").c_str(), 1);
    useStream(0);
  }
  void TearDown() override {
    win32_setmodulepath_for_testing("");
    unsetenv("TARNWELL_DRIVE_A");
    unsetenv("TARNWELL_DRIVE_B");
  }
  void useStream(std::uint32_t crcDelta) {
    const std::string stream = disk_fixture::stream(disk_fixture::storedRecords(image), image, crcDelta);
    win32_setmodulepath_for_testing(disk_fixture::writeSetup(dir.file("setup.exe"), stream));
  }

  // Runs setup.exe with the arguments; keeps what it wrote.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "setup.exe");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = tarnwellCommandLine(static_cast<int>(args.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
  }
  std::string drive() const { return TempDir::read(drivePath); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TempDir dir;
  std::string image, previous, drivePath, out, err;
};
}  // namespace

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_TRUE(has(out, "Usage: setup.exe [OPTION]..."));
  EXPECT_TRUE(has(out, "--write DRIVE"));
  EXPECT_EQ(err, "");
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_TRUE(has(out, "--list-drives"));
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out, "Tarnwell 1.07\n");
  EXPECT_EQ(run({"-V"}), 0);
  EXPECT_EQ(out, "Tarnwell 1.07\n");
}

TEST_F(CommandLine, UsageErrorsExitWithTwoAndTheUsageAndWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"-x"},
      {"--write"},
      {"--write", "C:"},
      {"--write", "AB"},
      {"--format"},
      {"--yes"},
      {"--write", "A:", "extra"},
      {"--help", "--version"},
      {"--list-drives", "--format"},
      {"extra"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(run(args), kExitUsage);
    EXPECT_TRUE(has(err, "Usage: setup.exe")) << err;
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, ListDrivesNamesEachTargetWithKindAndSizeOrWhyItIsRefused) {
  dir.write("b.img", std::string(737280, '\0'));
  EXPECT_EQ(run({"--list-drives"}), 0);
  EXPECT_TRUE(has(out, "A:  " + drivePath + " (image file, 1.44 MB (1,474,560 bytes))\n")) << out;
  EXPECT_TRUE(has(out, "B:  " + dir.file("b.img") + " (image file, 737,280 bytes)\n")) << out;
  EXPECT_TRUE(has(out, "    would be refused: ")) << out;
  unsetenv("TARNWELL_DRIVE_B");
  EXPECT_EQ(run({"--list-drives"}), 0);
  EXPECT_TRUE(has(out, "B:  ")) << out;
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, WriteWithoutYesSaysWhatWouldBeOverwrittenAndWritesNothing) {
  EXPECT_EQ(run({"--write", "A:"}), kExitUsage);
  EXPECT_TRUE(has(err, "would overwrite ALL DATA on A: " + drivePath)) << err;
  EXPECT_TRUE(has(err, "--yes")) << err;
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, ARefusedDriveExitsWithTwoAndIsNotTouched) {
  const std::string small = dir.write("small.img", std::string(1000, 'x'));
  setenv("TARNWELL_DRIVE_A", small.c_str(), 1);
  EXPECT_EQ(run({"--write", "a", "--yes"}), kExitUsage);
  EXPECT_TRUE(has(err, "would be refused")) << err;
  EXPECT_EQ(TempDir::read(small), std::string(1000, 'x'));
}

TEST_F(CommandLine, WriteWithYesWritesAndChecksTheDiskWithALinePerTenthOffATerminal) {
  EXPECT_EQ(run({"--write=A:", "--yes"}), kExitWritten);
  EXPECT_EQ(drive(), image);
  std::string expected;
  for (int percent = 0; percent <= 100; percent += 10) expected += "Writing A: " + std::to_string(percent) + "%\n";
  expected += "setup.exe: the disk in A: was written and checked.\n";
  EXPECT_EQ(err, expected);
  EXPECT_EQ(out, "");
}

TEST_F(CommandLine, FormatFormatsEveryTrackAndAFailedJobExitsWithOneAndItsMessage) {
  useStream(1);  // a wrong CRC
  int formattedBeforeWrite = 0, pump = 0;
  ScopedPumpHook hook([&] {
    // Four pumps a cylinder; the third comes after the format, before the writes.
    const int cylinder = pump / 4, step = pump % 4;
    ++pump;
    if (step == 2 && TempDir::read(drivePath).substr(cylinder * 18432, 18432) == std::string(18432, '\xF6'))
      ++formattedBeforeWrite;
  });
  EXPECT_EQ(run({"--write", "A:", "--format", "--yes"}), kExitFailed);
  EXPECT_EQ(formattedBeforeWrite, 80);
  EXPECT_TRUE(has(err, "setup.exe: Error: CRC on disk failed.\n")) << err;
  EXPECT_EQ(drive().substr(0, 512), std::string(512, '\0'));  // no boot sector
}

TEST_F(CommandLine, SigintStopsTheJobBetweenCylindersAsTheWindowsStopDoes) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    dir.write("a.img", previous);
    int pump = 0;
    ScopedPumpHook hook([&] {
      if (++pump == 4 * 5 + 2) std::raise(sig);  // during cylinder 5
    });
    EXPECT_EQ(run({"--write", "A:", "--yes"}), kExitStopped);
    EXPECT_TRUE(has(err, "stopped")) << err;
    const std::string now = drive();
    EXPECT_EQ(now.substr(0, 512), std::string(512, '\0'));                       // no boot sector
    EXPECT_EQ(now.substr(5 * 18432, 18432), image.substr(5 * 18432, 18432));     // cylinder 5 finished
    EXPECT_EQ(now.substr(6 * 18432, 18432), previous.substr(6 * 18432, 18432));  // cylinder 6 never began
  }
  // The handlers are gone again.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}
