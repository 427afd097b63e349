// The words of a failure: what the drive check refuses and why, and what a
// failed kernel call was told by the system, each with the path it concerns,
// the same in the drive list and in win32_lastcause() after opening.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/linux/drive_map.h"
#include "platform/linux/syscalls.h"
#include "platform/win32/kernel.h"
#include "platform/win32/lastcause.h"
#include "tests/common/as_nobody.h"
#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

namespace {

constexpr std::size_t kDisk = 1474560;

HANDLE openDrive() {
  return CreateFileA("\\\\.\\A:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Opening A: is refused with exactly these words, and the drive list has
// said the same beforehand.
void expectRefused(const std::string& name, const std::string& refusal, const std::string& cause) {
  const DriveEntry listed = linux_describedrive(0);
  EXPECT_EQ(refusal, listed.refusal) << name;
  EXPECT_EQ(cause, listed.cause) << name;
  const HANDLE h = openDrive();
  EXPECT_EQ(INVALID_HANDLE_VALUE, h) << name;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  EXPECT_EQ(cause, win32_lastcause()) << name;
}

}  // namespace

TEST(LastCause, EachRefusedImageTargetIsNamedWithItsPath) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<std::string()> make;  // the path A: is to name
    const char* refusal;
    std::string cause;  // with "@" for the path
  };
  const Case cases[] = {
      {"folder", [&] { return dir.path() + "/x.img"; }, "a folder", "@ is a folder"},
      {"FIFO", [&] { return dir.file("pipe"); }, "not a disk or an image file", "@ is not a disk or an image file"},
      {"/dev/null", [] { return std::string("/dev/null"); }, "not a disk or an image file",
       "@ is not a disk or an image file"},
      {"wrong size", [&] { return dir.write("small.img", std::string(12345, 'x')); },
       "not a 1.44 MB disk (12,345 bytes)", "@ holds 12,345 bytes, a 1.44 MB disk holds 1,474,560"},
      {"0 bytes", [&] { return dir.write("empty.img", ""); }, "not a 1.44 MB disk (0 bytes)",
       "@ holds 0 bytes, a 1.44 MB disk holds 1,474,560"},
      {"missing folder", [&] { return dir.file("nowhere/a.img"); }, "folder not found",
       "the folder " + dir.path() + "/nowhere/ does not exist"},
  };
  mkdir((dir.path() + "/x.img").c_str(), 0755);
  mkfifo(dir.file("pipe").c_str(), 0644);
  for (const Case& c : cases) {
    const std::string path = c.make();
    setenv("TARNWELL_DRIVE_A", path.c_str(), 1);
    std::string cause = c.cause;
    if (cause.compare(0, 1, "@") == 0) cause.replace(0, 1, path);
    expectRefused(c.name, c.refusal, cause);
  }
  unsetenv("TARNWELL_DRIVE_A");
}

TEST(LastCause, DevicesSayWhatIsMissing) {
  struct Case {
    const char* name;
    std::function<void(FakeDrives&)> setup;  // A: is /dev/sdb or /dev/fd0
    const char* refusal;                     // "" when only opening finds it
    const char* cause;
  };
  const Case cases[] = {
      {"USB floppy of group disk", [](FakeDrives& m) { m.addUsbDrive("sdb", 8, 16, "2880").accessErrno = EACCES; },
       "no permission",
       "no permission to write /dev/sdb (it belongs to group disk): run setup.exe as root, for example with sudo, "
       "or ask to be added to group disk"},
      {"USB floppy drive without a disk",
       [](FakeDrives& m) {
         m.addUsbDrive("sdb", 8, 16, "0");
         m.env["TARNWELL_DRIVE_A"] = "/dev/sdb";
       },
       "no disk in the drive", "no disk in the drive (/dev/sdb)"},
      {"floppy drive without a disk", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0).noDisk = true; }, "",
       "no disk in the drive (/dev/fd0)"},
      {"write-protected disk", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0).writeProtected = true; }, "",
       "the disk in /dev/fd0 is write-protected"},
      {"720 KB disk", [](FakeDrives& m) { FakeDrives::make720(m.addFloppyDriver("/dev/fd0", 0)); }, "",
       "the disk in /dev/fd0 is not a 1.44 MB disk"},
      {"mounted",
       [](FakeDrives& m) {
         m.addFloppyDriver("/dev/fd0", 0);
         m.mount(2, 0, "/mnt");
       },
       "mounted", "/dev/fd0 is mounted"},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    c.setup(m);
    const DriveEntry listed = linux_describedrive(0);
    EXPECT_EQ(c.refusal, listed.refusal) << c.name;
    const HANDLE h = openDrive();
    EXPECT_EQ(INVALID_HANDLE_VALUE, h) << c.name;
    EXPECT_EQ(c.cause, win32_lastcause()) << c.name;
    if (*c.refusal) {
      EXPECT_EQ(c.cause, listed.cause) << c.name;
    }
  }
}

// Root may write anything; these are seen by a plain user.
TEST(LastCause, PermissionsAreTestedWithoutOpeningForWriting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string rootOwned = dir.write("root.img", std::string(kDisk, '\0'));
  chmod(rootOwned.c_str(), 0644);
  const std::string ownReadOnly = dir.write("mine.img", std::string(kDisk, '\0'));
  chown(ownReadOnly.c_str(), 65534, 65534);
  chmod(ownReadOnly.c_str(), 0444);
  const std::string inRootFolder = dir.file("new.img");
  struct Case {
    const char* name;
    std::string path;
    const char* refusal;
    std::string cause;
  } const cases[] = {
      {"another user's file", rootOwned, "no permission",
       "no permission to write " + rootOwned +
           " (it belongs to root): run setup.exe as root, for example with sudo, or choose a file you may write"},
      {"own read-only file", ownReadOnly, "read-only",
       ownReadOnly + " is read-only: allow writing (chmod u+w " + ownReadOnly + ") or choose another file"},
      {"new file in another user's folder", inRootFolder, "no permission",
       "no permission to create " + inRootFolder + " in the folder " + dir.path() + "/: choose a folder you may write"},
  };
  for (const Case& c : cases) {
    setenv("TARNWELL_DRIVE_A", c.path.c_str(), 1);
    EXPECT_EXIT(
        asNobody([&] {
          const DriveEntry listed = linux_describedrive(0);
          const HANDLE h = openDrive();
          const std::string cause = win32_lastcause();
          if (listed.refusal != c.refusal || listed.cause != c.cause || h != INVALID_HANDLE_VALUE || cause != c.cause) {
            std::fprintf(stderr, "refusal '%s'\nlisted '%s'\nopened '%s'\n", listed.refusal.c_str(),
                         listed.cause.c_str(), cause.c_str());
            std::_Exit(1);
          }
          std::_Exit(0);
        }),
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
  unsetenv("TARNWELL_DRIVE_A");
  struct stat info;
  EXPECT_NE(0, stat(inRootFolder.c_str(), &info)) << "nothing was created";
}

TEST(LastCause, AFailedTransferNamesTheSystemsWordsAndThePath) {
  TempDir dir;
  const std::string image = dir.write("a.img", std::string(kDisk, '\0'));
  setenv("TARNWELL_DRIVE_A", image.c_str(), 1);
  const struct {
    int error;
    const char* words;
  } cases[] = {{ENOSPC, "no space left on device"}, {EIO, "input/output error"}};
  for (const auto& c : cases) {
    const HANDLE h = openDrive();
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    const LinuxSyscalls saved = linux_syscalls();
    linux_syscalls().write = [&](int, const void*, size_t) -> ssize_t {
      errno = c.error;
      return -1;
    };
    static char sector[512];
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, sector, sizeof sector, &written, nullptr));
    linux_syscalls() = saved;
    EXPECT_EQ(std::string(c.words) + " (" + image + ")", win32_lastcause());
    // A later call that fails without more to say gives its own words, never the old path.
    EXPECT_FALSE(WriteFile(h, sector, 100, &written, nullptr));
    EXPECT_EQ("a request the device does not accept", win32_lastcause());
    CloseHandle(h);
  }
  unsetenv("TARNWELL_DRIVE_A");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ("", win32_lastcause());
  SetLastError(ERROR_NOT_READY);
  EXPECT_EQ("no disk in the drive", win32_lastcause());
}
