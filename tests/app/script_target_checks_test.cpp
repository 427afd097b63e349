// Script mode on targets that the checks refuse: what a dry run says is what
// --write --yes does, a refused target exits with 2 and nothing is made, a
// link is named as one, and a verify goes on beside other readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/cli/commandline.h"
#include "app/hooks/program_hooks.h"
#include "platform/win32/module.h"
#include "tests/app/command_line_run.h"
#include "tests/app/disk_fixture.h"
#include "tests/common/temp_dir.h"

namespace {

class ScriptTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramHooks();
    image = disk_fixture::sourceImage();
    const std::string stream = disk_fixture::stream(disk_fixture::storedRecords(image), image, 0);
    win32_setmodulepath_for_testing(disk_fixture::writeSetup(dir.file("setup.exe"), stream));
  }
  void TearDown() override { win32_setmodulepath_for_testing(""); }

  int run(std::vector<std::string> args) {
    CommandLineRun ran = runCommandLine(std::move(args));
    err = ran.err;
    return ran.status;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  TempDir dir;
  std::string image, err;
};

// A target the write would refuse is refused by the dry run too, with the
// same words: nothing is promised that --yes does not do.
TEST_F(ScriptTargets, TheDryRunAndTheWriteSayTheSameAndMakeNothing) {
  ASSERT_EQ(0, symlink(dir.file("gone/z.img").c_str(), dir.file("dangling.img").c_str()));
  const struct {
    std::string target;
    std::string said;
  } cases[] = {
      {"/dev/tarnwell-no-such-drive", "no such device: /dev/tarnwell-no-such-drive (is the drive plugged in?)"},
      {"/proc/tarnwell.img", "/proc/tarnwell.img cannot be made: /proc/ is on the kernel's proc file system"},
      {"/sys/tarnwell.img", "/sys/tarnwell.img cannot be made: /sys/ is on the kernel's sysfs file system"},
      {dir.file("dangling.img"),
       dir.file("dangling.img") + " is a symbolic link to " + dir.file("gone/z.img") + ", which does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    for (const bool yes : {false, true}) {
      EXPECT_EQ(kExitUsage, run(yes ? std::vector<std::string>{"--write", c.target, "--yes"}
                                    : std::vector<std::string>{"--write", c.target}));
      EXPECT_TRUE(has(err, c.said)) << err;
      EXPECT_TRUE(has(err, "nothing was written")) << err;
      EXPECT_FALSE(has(err, "this would create")) << err;
      EXPECT_FALSE(has(err, "written and checked")) << err;
    }
    if (c.target.find("dangling") == std::string::npos) {
      EXPECT_FALSE(exists(c.target));
      ::unlink(c.target.c_str());  // left by a program that made it all the same
    }
  }
  EXPECT_FALSE(exists(dir.file("gone")));
}

// An image file named through a link is named as a link, to what it names.
TEST_F(ScriptTargets, ALinkIsNamedAsOneWithWhatItNames) {
  const std::string real = dir.write("real.img", std::string(1474560, 'r'));
  ASSERT_EQ(0, symlink(real.c_str(), dir.file("x.img").c_str()));
  EXPECT_EQ(kExitUsage, run({"--write", dir.file("x.img")}));
  EXPECT_TRUE(has(err, "this would overwrite ALL DATA on " + dir.file("x.img") + " (link to " + real +
                           ") (image file, 1.44 MB, 1,474,560 bytes)"))
      << err;
  setenv("TARNWELL_DRIVE_A", dir.file("x.img").c_str(), 1);
  testing::internal::CaptureStdout();
  std::vector<std::string> args = {"setup.exe", "--list-drives"};
  std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
  tarnwellCommandLine(2, argv.data());
  const std::string listed = testing::internal::GetCapturedStdout();
  unsetenv("TARNWELL_DRIVE_A");
  EXPECT_TRUE(has(listed, "A:  " + dir.file("x.img") + " (link to " + real + ") (image file")) << listed;
}

// --verify only reads: another program's shared lock (a reader) does not
// keep it out; a writer's exclusive lock does.
TEST_F(ScriptTargets, VerifyGoesOnBesideAReadersSharedLock) {
  ASSERT_EQ(kExitWritten, run({"--write", dir.file("disk.img"), "--yes"})) << err;
  const int reader = ::open(dir.file("disk.img").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(0, flock(reader, LOCK_SH));
  EXPECT_EQ(kExitWritten, run({"--verify", dir.file("disk.img")})) << err;
  EXPECT_TRUE(has(err, "holds the Tarnwell")) << err;
  EXPECT_EQ(kExitUsage, run({"--write", dir.file("disk.img"), "--yes"})) << "a writer is still kept out";
  ASSERT_EQ(0, flock(reader, LOCK_EX));
  EXPECT_EQ(kExitFailed, run({"--verify", dir.file("disk.img")}));
  EXPECT_TRUE(has(err, "in use by another program")) << err;
  ::close(reader);
}

}  // namespace
