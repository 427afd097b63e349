// setup.exe with options: the mode for scripts, run in-process on image
// files with a test setup.exe as the running executable.
#include "app/cli/commandline.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/hooks/program_hooks.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/syscalls.h"
#include "platform/win32/module.h"
#include "tests/app/command_line_run.h"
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
    CommandLineRun ran = runCommandLine(std::move(args));
    out = ran.out;
    err = ran.err;
    return ran.status;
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
  // Every option, the short ones with their long ones, and the variables
  // that choose what a drive stands for.
  for (const char* part :
       {"--write TARGET", "--verify TARGET", "--list-drives", "-h, --help", "-V, --version", "TARNWELL_DRIVE_A",
        "TARNWELL_DRIVE_B", "TARNWELL_SCALE", "image file", "143", "no --yes", "  1 ", "  2 "})
    EXPECT_TRUE(has(out, part)) << part;
  EXPECT_EQ(err, "");
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_TRUE(has(out, "--list-drives"));
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out, "Tarnwell 1.07\n");
  EXPECT_EQ(run({"-V"}), 0);
  EXPECT_EQ(out, "Tarnwell 1.07\n");
}

TEST_F(CommandLine, UsageErrorsExitWithTwoAndTheUsageAndWriteNothing) {
  // One line under the program's own name (getopt's words too), then the
  // hint; never the whole help.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--write"}, "option '--write' requires an argument"},
      {{"--verify"}, "option '--verify' requires an argument"},
      {{"--help=now"}, "option '--help' doesn't allow an argument"},
      {{"--write", "C:"}, "no such drive 'C:': the drives are A: and B: (./C: names a file called C:)"},
      {{"--verify", "z"}, "no such drive 'z': the drives are A: and B: (./z names a file called z)"},
      {{"--write", ""}, "--write and --verify need a drive or an image file"},
      // An option is no file name, wherever it stands.
      {{"--write", "--yes", "--yes"},
       "--write and --verify need a drive or an image file ('--yes' is an option; a file of that name is ./--yes)"},
      {{"--write", "--yes"},
       "--write and --verify need a drive or an image file ('--yes' is an option; a file of that name is ./--yes)"},
      {{"--write", "--format"},
       "--write and --verify need a drive or an image file ('--format' is an option; a file of that name is "
       "./--format)"},
      {{"--write=--yes"},
       "--write and --verify need a drive or an image file ('--yes' is an option; a file of that name is ./--yes)"},
      {{"--format"}, "--format and --yes go with --write"},
      {{"--yes"}, "--format and --yes go with --write"},
      {{"--verify", "A:", "--yes"}, "--format and --yes go with --write"},
      {{"--write", "A:", "extra"}, "unexpected argument 'extra'"},
      {{"--help", "--version"}, "one action at a time"},
      {{"--write", "A:", "--write", "B:"}, "one action at a time"},
      {{"--write", "A:", "--verify", "A:"}, "one action at a time"},
      {{"--list-drives", "--format"}, "--format and --yes go with --write"},
      {{"extra"}, "unexpected argument 'extra'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(run(c.args), kExitUsage);
    EXPECT_EQ(err, "setup.exe: " + std::string(c.line) + "\nTry 'setup.exe --help' for more information.\n");
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(drive(), previous);
  // The same action twice is one action.
  EXPECT_EQ(run({"--write", "A:", "--write", "a"}), kExitUsage);
  EXPECT_TRUE(has(err, "would overwrite ALL DATA on A: ")) << err;
}

TEST_F(CommandLine, ListDrivesNamesEachTargetWithKindAndSizeOrWhyItIsRefused) {
  dir.write("b.img", std::string(737280, '\0'));
  EXPECT_EQ(run({"--list-drives"}), 0);
  EXPECT_TRUE(has(out, "A:  " + drivePath + " (image file, 1.44 MB, 1,474,560 bytes)\n")) << out;
  EXPECT_TRUE(has(out, "B:  " + dir.file("b.img") + " (image file, 737,280 bytes)\n")) << out;
  EXPECT_TRUE(has(out, "    cannot be written: not a 1.44 MB disk (737,280 bytes).\n")) << out;
  unsetenv("TARNWELL_DRIVE_B");
  EXPECT_EQ(run({"--list-drives"}), 0);
  EXPECT_TRUE(has(out, "B:  ")) << out;
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, ListDrivesShowsAnImageFileNamedByARelativePathByItsFullPath) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  setenv("TARNWELL_DRIVE_A", "a.img", 1);
  const int status = run({"--list-drives"});
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has(out, "A:  " + drivePath + " (image file, ")) << out;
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
  EXPECT_EQ(err,
            "setup.exe: A: " + small + " holds 1,000 bytes, a 1.44 MB disk holds 1,474,560; nothing was written.\n");
  EXPECT_EQ(TempDir::read(small), std::string(1000, 'x'));
}

TEST_F(CommandLine, WriteWithYesWritesAndChecksTheDiskWithALinePerTenthOffATerminal) {
  EXPECT_EQ(run({"--write=A:", "--yes"}), kExitWritten);
  EXPECT_EQ(drive(), image);
  std::string expected;
  for (int percent = 0; percent <= 100; percent += 10) expected += "Writing A: " + std::to_string(percent) + "%\n";
  expected += "setup.exe: " + drivePath + " was written and checked.\n";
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
  // SIGHUP: the terminal was closed, or the SSH connection dropped.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    dir.write("a.img", previous);
    int pump = 0;
    ScopedPumpHook hook([&] {
      if (++pump == 4 * 5 + 2) std::raise(sig);  // during cylinder 5
    });
    // 128 + the signal: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
    EXPECT_EQ(run({"--write", "A:", "--yes"}), 128 + sig);
    EXPECT_TRUE(has(err, "setup.exe: stopped; " + drivePath + " has no boot sector.\n")) << err;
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

// A stop that comes while the target is opened (here while it is locked),
// before the first byte is written: nothing is written, and the line says so.
// A missing image file is not left behind either.
TEST_F(CommandLine, AStopBeforeTheFirstWriteLeavesTheTargetUnchanged) {
  const std::string fresh = dir.file("fresh.img");
  struct Case {
    const char* target;
    const std::string& shown;
  };
  const Case cases[] = {{"A:", drivePath}, {fresh.c_str(), fresh}};
  for (const Case& c : cases)
    for (const int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.target) + " " + std::to_string(sig));
      dir.write("a.img", previous);
      LinuxSyscalls& sys = linux_syscalls();
      const auto realFlock = sys.flock;
      bool raised = false;
      sys.flock = [realFlock, sig, &raised](int fd, int operation) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (!raised && now.sa_handler != SIG_DFL) {  // once, when the job's handlers are in
          raised = true;
          std::raise(sig);
        }
        return realFlock(fd, operation);
      };
      const int status = run({"--write", c.target, "--yes"});
      linux_resetsyscalls();
      EXPECT_EQ(status, 128 + sig);
      EXPECT_TRUE(has(err, "setup.exe: stopped; " + c.shown + " is unchanged.\n")) << err;
      EXPECT_TRUE(drive() == previous) << "the disk in A: was written";
      EXPECT_FALSE(std::ifstream(fresh).good()) << "a blank image was left behind";
    }
}

// A stop that comes after a cylinder's last pump (while its second track is
// written) ends the job before the next cylinder.
TEST_F(CommandLine, AStopAfterACylindersLastPumpWritesNoFurtherCylinder) {
  LinuxSyscalls& sys = linux_syscalls();
  const auto realWrite = sys.write;
  int tracks = 0;
  sys.write = [&tracks, realWrite](int fd, const void* buffer, size_t size) -> ssize_t {
    if (size == 9216 && ++tracks == 2 * 5 + 2) std::raise(SIGINT);  // cylinder 5, head 1
    return realWrite(fd, buffer, size);
  };
  const int status = run({"--write", "A:", "--yes"});
  linux_resetsyscalls();
  EXPECT_EQ(status, 130);
  EXPECT_TRUE(has(err, "setup.exe: stopped; " + drivePath + " has no boot sector.\n")) << err;
  const std::string now = drive();
  EXPECT_TRUE(now.substr(0, 512) == std::string(512, '\0')) << "a boot sector was written";
  EXPECT_TRUE(now.substr(5 * 18432, 18432) == image.substr(5 * 18432, 18432)) << "cylinder 5 is not finished";
  EXPECT_TRUE(now.substr(6 * 18432, 18432) == previous.substr(6 * 18432, 18432)) << "cylinder 6 was written";
}

TEST_F(CommandLine, ATargetIsADriveOrThePathOfAnImageFile) {
  // A letter with or without its colon, in either case, is a drive; anything
  // else names an image file, one that does not exist yet included.
  const std::string existing = dir.write("existing.img", previous);
  const struct {
    std::string target;
    std::string file;  // where the disk must land
    std::string said;  // how the last line names it
  } cases[] = {
      // An image file is named by its path, also when a drive letter stands for it.
      {"a", drivePath, drivePath},    {"A", drivePath, drivePath},
      {"a:", drivePath, drivePath},   {"B:", dir.file("b.img"), dir.file("b.img")},
      {existing, existing, existing}, {dir.file("new.img"), dir.file("new.img"), dir.file("new.img")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    dir.write("a.img", previous);
    EXPECT_EQ(run({"--write", c.target, "--yes"}), kExitWritten) << err;
    EXPECT_TRUE(TempDir::read(c.file) == image);
    EXPECT_TRUE(has(err, "setup.exe: " + c.said + " was written and checked.\n")) << err;
    if (c.file != drivePath) {
      EXPECT_EQ(drive(), previous);
    }
  }
  // ./A: is a file called A: in the current folder, never drive A:.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const int status = run({"--write", "./A:", "--yes"});
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(status, kExitWritten) << err;
  EXPECT_TRUE(TempDir::read(dir.file("A:")) == image);
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, AnImageFileThatWouldBeRefusedIsNotTouchedAndNamedWithItsReason) {
  const std::string small = dir.write("small.img", std::string(1000, 'x'));
  EXPECT_EQ(run({"--write", small, "--yes"}), kExitUsage);
  EXPECT_EQ(err, "setup.exe: " + small + " holds 1,000 bytes, a 1.44 MB disk holds 1,474,560; nothing was written.\n");
  EXPECT_EQ(TempDir::read(small), std::string(1000, 'x'));
  // Without --yes a file is only described, and a missing one is not made.
  EXPECT_EQ(run({"--write", dir.file("later.img")}), kExitUsage);
  EXPECT_TRUE(has(err, "this would create " + dir.file("later.img") + " (new image file)")) << err;
  EXPECT_FALSE(std::ifstream(dir.file("later.img")).good());
}

TEST_F(CommandLine, VerifySaysWhetherTheDiskHoldsTheImageAndWritesNothing) {
  ASSERT_EQ(run({"--write", "A:", "--yes"}), kExitWritten);
  std::string changed = image;
  changed[(7 * 36 + 18 + 9) * 512 + 3] ^= 0x40;  // cylinder 7, head 1, sector 10
  std::string stopped = image;
  std::fill(stopped.begin(), stopped.begin() + 512, '\0');  // a job that did not finish
  const struct {
    const char* what;
    std::string disk;
    int status;
    std::string line;
  } cases[] = {
      {"the image", image, kExitWritten, drivePath + " holds the Tarnwell 1.07 image.\n"},
      {"one sector changed", changed, kExitFailed,
       drivePath + " differs from the Tarnwell 1.07 image: first at cylinder 7, head 1, sector 10; 1 sector "
                   "differs.\n"},
      {"no boot sector", stopped, kExitFailed,
       drivePath + " has no boot sector: the job that wrote it did not finish. Write it again.\n"},
      {"another disk", previous, kExitFailed, drivePath + " differs from the Tarnwell 1.07 image: first at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("a.img", c.disk);
    EXPECT_EQ(run({"--verify", "A:"}), c.status);
    EXPECT_TRUE(has(err, "setup.exe: " + c.line)) << err;
    EXPECT_TRUE(has(err, "Verifying A: 100%\n")) << err;
    EXPECT_EQ(drive(), c.disk);
  }
  // An image file by its path; a missing one is not created.
  const std::string file = dir.write("copy.img", image);
  EXPECT_EQ(run({"--verify", file}), kExitWritten);
  EXPECT_TRUE(has(err, "setup.exe: " + file + " holds the Tarnwell 1.07 image.\n")) << err;
  EXPECT_EQ(run({"--verify", dir.file("none.img")}), kExitFailed);
  EXPECT_TRUE(
      has(err, "Error: Unable to read the image file. No such file or directory (" + dir.file("none.img") + ")."))
      << err;
  EXPECT_FALSE(std::ifstream(dir.file("none.img")).good());
}

TEST_F(CommandLine, AStopThatComesAfterTheLastCylinderFindsTheDiskWrittenAndExitsZero) {
  // SIGINT while the boot sector is written: past the last pump.
  LinuxSyscalls& sys = linux_syscalls();
  const auto realWrite = sys.write;
  sys.write = [realWrite](int fd, const void* buffer, size_t size) -> ssize_t {
    if (size == 512) std::raise(SIGINT);
    return realWrite(fd, buffer, size);
  };
  const int status = run({"--write", "A:", "--yes"});
  linux_resetsyscalls();
  EXPECT_EQ(status, kExitWritten) << err;
  EXPECT_EQ(drive(), image);
  EXPECT_TRUE(
      has(err, "setup.exe: " + drivePath + " was written and checked; the stop came after its last cylinder.\n"))
      << err;
}

TEST_F(CommandLine, AnArchiveErrorIsOneLineAndTheJobsMessageAnother) {
  win32_setmodulepath_for_testing(dir.write("plain.exe", std::string(5000, 'p')));
  EXPECT_EQ(run({"--write", "A:", "--yes"}), kExitFailed);
  EXPECT_FALSE(has(err, "PLEASE WRITE DOWN")) << err;
  // The whole report is in the log beside the program (plain.exe: plain.err).
  EXPECT_TRUE(has(
      err, "setup.exe: application error in ccf_getfileinfo: Item not found at line 62. (the report is in " +
               dir.file("plain.err") + ")\nsetup.exe: Error: This setup.exe is corrupted, please download it again.\n"))
      << err;
  EXPECT_NE(TempDir::read(dir.file("plain.err")).find("ccf_getfileinfo"), std::string::npos);
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, ADriveThatStandsForNothingIsNamedWithOneColonAndWhereToSetIt) {
  unsetenv("TARNWELL_DRIVE_B");
  if (linux_describedrive(1).kind != DriveKind::kNone) GTEST_SKIP() << "this machine has a drive B:";
  EXPECT_EQ(run({"--write", "B:", "--yes"}), kExitUsage);
  EXPECT_EQ(err,
            "setup.exe: B: no disk found: set TARNWELL_DRIVE_B to a device or an image file, or plug a USB floppy "
            "drive in; or name an image file (--write FILE).\n");
}

TEST_F(CommandLine, DuringTheJobPipeAndFileSizeSignalsAreIgnoredAndStopSignalsDoNotRestartCalls) {
  bool restarting = false;
  int pump = 0;
  ScopedPumpHook hook([&] {
    if (++pump != 10) return;
    struct sigaction now = {};
    sigaction(SIGINT, nullptr, &now);
    restarting = (now.sa_flags & SA_RESTART) != 0;
    // A reader of standard error that went away, a file size limit: the
    // disk matters more; the job goes on.
    std::raise(SIGPIPE);
    std::raise(SIGXFSZ);
  });
  EXPECT_EQ(run({"--write", "A:", "--yes"}), kExitWritten);
  EXPECT_FALSE(restarting);
  EXPECT_EQ(drive(), image);
  struct sigaction after = {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);  // given back
}

using CommandLineDeathTest = CommandLine;

TEST_F(CommandLineDeathTest, ASecondStopSignalEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int pump = 0;
        ScopedPumpHook hook([&] {
          if (++pump != 4 * 5) return;
          std::raise(SIGINT);
          std::raise(SIGINT);  // not waited for
        });
        std::exit(run({"--write", "A:", "--yes"}));
      },
      testing::KilledBySignal(SIGINT), "");
}

// A second stop while a new image file is being opened (made blank, nothing
// written yet): the program ends at once and takes the blank file with it.
TEST_F(CommandLineDeathTest, ASecondStopSignalTakesABlankImageTheJobMadeAway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test anew (with its own folder): the file is named
  // after the parent's process.
  const auto freshOf = [](pid_t parent) {
    return std::filesystem::temp_directory_path().string() + "/tarnwell-fresh-" + std::to_string(parent) + ".img";
  };
  const std::string fresh = freshOf(getpid());
  EXPECT_EXIT(
      {
        const std::string fresh = freshOf(getppid());
        LinuxSyscalls& sys = linux_syscalls();
        const auto realFlock = sys.flock;
        sys.flock = [realFlock](int fd, int operation) {
          struct sigaction now {};
          sigaction(SIGINT, nullptr, &now);
          if (now.sa_handler != SIG_DFL) {  // the job's handlers are in
            std::raise(SIGINT);
            std::raise(SIGINT);
          }
          return realFlock(fd, operation);
        };
        std::exit(run({"--write", fresh, "--yes"}));
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_FALSE(std::ifstream(fresh).good()) << "a blank image was left behind";
  unlink(fresh.c_str());
}

// Runs the command line with these arguments in a child of a death test.
[[noreturn]] void exitWith(std::vector<std::string> args) {
  args.insert(args.begin(), "setup.exe");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::exit(tarnwellCommandLine(static_cast<int>(args.size()), argv.data()));
}

[[noreturn]] void exitWithOutputOnFullDisk(const char* option) {
  if (!std::freopen("/dev/full", "w", stdout)) std::exit(99);
  exitWith({option});
}

[[noreturn]] void exitWithFileSizeLimit(const std::string& file, rlim_t bytes) {
  struct rlimit limit = {};
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  exitWith({"--write", file, "--yes"});
}

[[noreturn]] void exitWithOutputClosed(const char* option) {
  tarnwellOutputClosedAtStart();  // as main() says when it found standard output closed
  exitWith({option});
}

TEST_F(CommandLineDeathTest, InformationThatCannotBeWrittenIsAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* option : {"--help", "--version", "--list-drives"}) {
    SCOPED_TRACE(option);
    EXPECT_EXIT(exitWithOutputOnFullDisk(option), testing::ExitedWithCode(kExitFailed),
                "setup\\.exe: cannot write to standard output: No space left on device");
    EXPECT_EXIT(exitWithOutputClosed(option), testing::ExitedWithCode(kExitFailed),
                "setup\\.exe: cannot write to standard output: it is closed");
  }
}

TEST_F(CommandLineDeathTest, AFileSizeLimitIsAWriteErrorWithItsCause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A file that grows past the limit: writing it fails where the limit is.
  EXPECT_EXIT(exitWithFileSizeLimit(dir.file("limited.img"), 20 * 18432), testing::ExitedWithCode(kExitFailed),
              "File too large|file too large");
}

TEST_F(CommandLine, AJobThatFailsWhileAStopIsPendingSaysItsFailureAndExitsOne) {
  LinuxSyscalls& sys = linux_syscalls();
  const auto realWrite = sys.write;
  bool failing = false;
  sys.write = [&failing, realWrite](int fd, const void* buffer, size_t size) -> ssize_t {
    if (failing && size == 9216) {
      errno = EIO;
      return -1;
    }
    return realWrite(fd, buffer, size);
  };
  int pump = 0;
  ScopedPumpHook hook([&] {
    if (++pump != 4 * 2 + 2) return;  // cylinder 2, after decoding
    std::raise(SIGINT);
    failing = true;
  });
  const int status = run({"--write", "A:", "--yes"});
  linux_resetsyscalls();
  EXPECT_EQ(status, kExitFailed);
  EXPECT_TRUE(has(err,
                  "setup.exe: Error: Unable to write the image file. Cylinder 2, head 0: input/output "
                  "error (" +
                      drivePath + ").\n"))
      << err;
  EXPECT_FALSE(has(err, "stopped")) << err;
}

TEST_F(CommandLine, EachLineSaysItOnceInSentencesFitForWhatTheTargetIs) {
  // Run in the test's folder, so that a file an option would wrongly name
  // lands there and is seen.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  dir.write("small.img", std::string(1000, 'x'));
  dir.write("ok.img", previous);
  const std::string escape = "a\x1B[1mb.img";  // an escape sequence in a file name
  dir.write(escape, previous);
  unsetenv("TARNWELL_DRIVE_B");
  const bool noDriveB = linux_describedrive(1).kind == DriveKind::kNone;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;  // a line, whole
    std::vector<std::string> notSaid;
  } cases[] = {
      // What is no disk or image file is said once, with or without --yes.
      {{"--write", "/dev/null"},
       kExitUsage,
       "setup.exe: /dev/null is not a disk or an image file; nothing was written.\n",
       {"would be refused", "(not a disk"}},
      {{"--write", "/dev/null", "--yes"},
       kExitUsage,
       "setup.exe: /dev/null is not a disk or an image file; nothing was written.\n",
       {"would"}},
      {{"--write", "small.img", "--yes"},
       kExitUsage,
       "setup.exe: small.img holds 1,000 bytes, a 1.44 MB disk holds 1,474,560; nothing was written.\n",
       {"would be refused", "(image file"}},
      // A file whose folder is missing is not "0 bytes".
      {{"--write", "nowhere/x.img", "--yes"},
       kExitUsage,
       "setup.exe: " + dir.file("nowhere/x.img") + ": the folder nowhere/ does not exist; nothing was written.\n",
       {"0 bytes"}},
      // The size without a bracket in a bracket.
      {{"--write", "ok.img"},
       kExitUsage,
       "setup.exe: this would overwrite ALL DATA on " + dir.file("ok.img") +
           " (image file, 1.44 MB, 1,474,560 bytes).\n",
       {"(1,474,560"}},
      // An image file is spoken of as a file; the cause is a sentence of its own.
      {{"--verify", "missing.img"},
       kExitFailed,
       "setup.exe: Error: Unable to read the image file. No such file or directory (missing.img).\n",
       {"formatted as 1.44mb", "Please try another disk"}},
      // A target after an option that stood in its place.
      {{"--write", "--format", "later.img"},
       kExitUsage,
       "setup.exe: this would create " + dir.file("later.img") + " (new image file).\n",
       {"unexpected argument"}},
      // Control characters in a name are quoted, as ls shows them.
      {{"--write", escape},
       kExitUsage,
       "setup.exe: this would overwrite ALL DATA on '" + dir.path() +
           "/a'$'\\033''[1mb.img' (image file, 1.44 MB, "
           "1,474,560 bytes).\n",
       {"\x1B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_TRUE(has(err, c.said)) << err;
    for (const std::string& part : c.notSaid) EXPECT_FALSE(has(err, part)) << part << " in " << err;
    EXPECT_EQ(out, "");
  }
  // A drive that stands for nothing to read exits as a missing file does.
  if (noDriveB) {
    EXPECT_EQ(run({"--verify", "B:"}), kExitFailed);
    EXPECT_EQ(err,
              "setup.exe: B: no disk found: set TARNWELL_DRIVE_B to a device or an image file, or plug a USB floppy "
              "drive in; or name an image file (--verify FILE).\n");
  }
  // Options are not file names; the file named so is ./--yes.
  EXPECT_EQ(run({"--write", "--yes", "--yes"}), kExitUsage);
  EXPECT_FALSE(std::ifstream("--yes").good());
  EXPECT_EQ(run({"--write", "--format", "x.img", "--yes"}), kExitWritten) << err;
  EXPECT_TRUE(TempDir::read(dir.file("x.img")) == image);
  EXPECT_EQ(run({"--write", "./--yes", "--yes"}), kExitWritten) << err;
  EXPECT_TRUE(has(err, "setup.exe: " + dir.file("--yes") + " was written and checked.\n")) << err;
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(drive(), previous);
}

TEST_F(CommandLine, AFileCutShortDuringAVerifySaysItEndsEarly) {
  dir.write("a.img", image);
  int pump = 0;
  ScopedPumpHook hook([&] {
    if (++pump == 2 * 10) {
      ASSERT_EQ(truncate(drivePath.c_str(), 37 * 18432 + 9216), 0);  // during cylinder 10
    }
  });
  EXPECT_EQ(run({"--verify", "A:"}), kExitFailed);
  EXPECT_TRUE(has(err, "setup.exe: Error: Unable to read the image file. " + drivePath +
                           " ends at cylinder 37, head 1: the file is shorter than a 1.44 MB disk."))
      << err;
  EXPECT_FALSE(has(err, "differ from those written")) << err;
  EXPECT_FALSE(has(err, "Please try another disk")) << err;
}

TEST_F(CommandLine, VerifyOfAFileThatMayNotBeReadSaysSo) {
  // Opening for reading is refused as it is to a user without the right
  // (the tests run as root, whom a file mode does not stop).
  LinuxSyscalls& sys = linux_syscalls();
  const auto realOpen = sys.open;
  sys.open = [realOpen](const char* path, int flags, mode_t mode) -> int {
    if ((flags & O_ACCMODE) == O_RDONLY && !(flags & O_PATH) && std::string(path).rfind("/proc/self/fd/", 0) == 0) {
      errno = EACCES;
      return -1;
    }
    return realOpen(path, flags, mode);
  };
  const int status = run({"--verify", drivePath});
  linux_resetsyscalls();
  EXPECT_EQ(status, kExitFailed);
  EXPECT_TRUE(has(err, "Error: Unable to read the image file. No permission to read " + drivePath + ".")) << err;
  EXPECT_FALSE(has(err, "you may write")) << err;
}
