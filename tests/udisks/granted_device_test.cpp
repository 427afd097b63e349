// The drive layer's use of udisks2: a USB floppy drive that a plain user may
// not open (the fake machine says EACCES) is asked of the stand-in on a real
// dbus-daemon, which opens a real loop device. What comes back is checked
// like a device the program opened itself, and the disk is written through
// it; a refusal or another device leaves the disk as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/device_grant.h"
#include "platform/linux/medium.h"
#include "platform/udisks/udisks_open.h"
#include "tests/common/as_nobody.h"
#include "tests/common/fake_drives.h"
#include "tests/udisks/test_bus.h"

namespace {

constexpr std::size_t kDisk = 1474560, kTrack = 9216;

DeviceGrant grantThroughUdisks(dev_t device, bool write, const std::string& path) {
  const UdisksAnswer answer = udisks_opendevice(device, write, path);
  DeviceGrant grant;
  grant.fd = answer.fd;
  grant.asked = answer.asked;
  grant.error = answer.error;
  grant.words = answer.words;
  return grant;
}

std::string runCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The child's verdict: exit 0 when every expectation held, else the first
// that did not, on standard error.
[[noreturn]] void verdict(bool held, const std::string& what) {
  if (!held) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::_Exit(1);
  }
  std::_Exit(0);
}

class GrantedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
    if (!bus_.up()) GTEST_SKIP() << "dbus-daemon could not be started";
    std::string bytes(kDisk, '\0');
    for (std::size_t i = 0; i < kDisk; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    original_ = bytes;
    backing_ = bus_.dir().write("floppy.img", bytes);
    loop_ = runCommand("losetup --find --show " + backing_ + " 2>/dev/null");
    struct stat info = {};
    if (loop_.empty() || stat(loop_.c_str(), &info) != 0) GTEST_SKIP() << "no loop device";
    loopDevice_ = info.st_rdev;
    // The drive the user picked: a USB floppy drive whose node refuses them.
    FakeDrives::Device& drive = machine_.addUsbDrive("sdb", major(loopDevice_), minor(loopDevice_), "2880");
    drive.openErrno = EACCES;
    drive.accessErrno = EACCES;
    udisks_sethooks(UdisksHooks{UdisksAgent::kDesktop});
    DeviceGranter granter;
    granter.knows = udisks_knowsdevice;
    granter.open = grantThroughUdisks;
    linux_setdevicegranter(granter);
  }
  void TearDown() override {
    linux_setdevicegranter(DeviceGranter{});
    udisks_sethooks(UdisksHooks{});
    if (!loop_.empty()) runCommand("losetup -d " + loop_);
  }
  std::string disk() const { return TempDir::read(backing_); }

  TestBus bus_;
  FakeDrives machine_;
  std::string backing_, loop_, original_;
  dev_t loopDevice_ = 0;
};

TEST_F(GrantedDevice, APlainUserWritesTheDiskThroughWhatUdisksOpened) {
  ASSERT_TRUE(bus_.startUdisks(
      "grant", {std::to_string(major(loopDevice_)) + ":" + std::to_string(minor(loopDevice_)) + "=" + loop_}));
  const std::string track(kTrack, '\x5A');
  EXPECT_EXIT(asNobody([&] {
                int error = 0;
                std::string cause;
                std::unique_ptr<Medium> medium = Medium::open(DrivePath{"/dev/sdb", false}, true, &error, &cause);
                if (!medium) verdict(false, "not opened: " + std::string(std::strerror(error)) + ", " + cause);
                std::size_t done = 0;
                std::string back(kTrack, '\0');
                const bool written = medium->seek(kTrack) == 0 && medium->write(track.data(), kTrack, &done) == 0 &&
                                     done == kTrack && medium->seek(kTrack) == 0 &&
                                     medium->read(&back[0], kTrack, &done) == 0 && back == track;
                verdict(written && medium->kind() == MediumKind::kBlockDevice, "not written and read back");
              }),
              ::testing::ExitedWithCode(0), "");
  std::string want = original_;
  want.replace(kTrack, kTrack, track);
  EXPECT_TRUE(disk() == want) << "the second track of the disk holds what was written, the rest is as it was";
  EXPECT_EQ(bus_.calls(), (std::vector<std::string>{"rw " + std::to_string(O_EXCL | O_DIRECT) + " 1"}));
}

// Refused by polkit, or given another device than the one checked: the
// system's sentence gets its own words, and nothing is written.
TEST_F(GrantedDevice, ARefusalOrAnotherDeviceWritesNothing) {
  // Another disk of the same size on a second loop device.
  const std::string other = bus_.dir().write("other.img", std::string(kDisk, '\x11'));
  const std::string otherLoop = runCommand("losetup --find --show " + other + " 2>/dev/null");
  if (otherLoop.empty()) GTEST_SKIP() << "no second loop device";
  struct LoopGone {
    std::string name;
    ~LoopGone() { runCommand("losetup -d " + name); }
  } otherGone{otherLoop};
  ASSERT_TRUE(bus_.startUdisks(
      "grant", {std::to_string(major(loopDevice_)) + ":" + std::to_string(minor(loopDevice_)) + "=" + otherLoop}));
  struct Case {
    const char* answer;
    int error;
    const char* words;
  };
  const std::string another = "the system opened another device than /dev/sdb (" + std::to_string(major(loopDevice_)) +
                              ":" + std::to_string(minor(loopDevice_)) + ")";
  for (const Case& c :
       {Case{"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", EACCES, "permission was not given"},
        Case{"grant", EBUSY, another.c_str()}}) {
    SCOPED_TRACE(c.answer);
    bus_.setAnswer(c.answer);
    EXPECT_EXIT(
        asNobody([&] {
          int error = 0;
          std::string cause;
          const std::unique_ptr<Medium> medium = Medium::open(DrivePath{"/dev/sdb", false}, true, &error, &cause);
          verdict(!medium && error == c.error && cause == c.words,
                  "opened, or " + std::string(std::strerror(error)) + ", " + cause);
        }),
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(disk() == original_);
    EXPECT_TRUE(TempDir::read(other) == std::string(kDisk, '\x11'));
  }
  EXPECT_EQ(bus_.calls().size(), 2u);
}

// Root that may not open a device is not helped by udisks2: nothing is asked.
TEST_F(GrantedDevice, RootIsNeverAskedFor) {
  ASSERT_TRUE(bus_.startUdisks(
      "grant", {std::to_string(major(loopDevice_)) + ":" + std::to_string(minor(loopDevice_)) + "=" + loop_}));
  int error = 0;
  std::string cause;
  EXPECT_FALSE(Medium::open(DrivePath{"/dev/sdb", false}, true, &error, &cause));
  EXPECT_EQ(error, EACCES);
  EXPECT_TRUE(bus_.calls().empty());
}

}  // namespace
