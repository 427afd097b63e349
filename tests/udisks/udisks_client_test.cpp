// The udisks2 client against a real dbus-daemon and the stand-in service:
// what it asks (mode, flags, interactive authorization), what it makes of
// each answer, and when it asks nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/udisks/udisks_open.h"
#include "tests/udisks/test_bus.h"

namespace {

constexpr std::size_t kDisk = 1474560;
const dev_t kDevice = makedev(8, 16);
const std::string kDeviceArg = "8:16";

std::string flagsText(int flags) { return std::to_string(flags); }

class UdisksClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.up()) GTEST_SKIP() << "dbus-daemon could not be started";
    disk_ = bus_.dir().write("disk", std::string(kDisk, '\0'));
    udisks_sethooks(UdisksHooks{UdisksAgent::kDesktop});  // no text agent in a test
  }
  void TearDown() override { udisks_sethooks(UdisksHooks{}); }
  bool start(const std::string& answer, double delay = 0) {
    return bus_.startUdisks(answer, {kDeviceArg + "=" + disk_}, delay);
  }

  TestBus bus_;
  std::string disk_;
};

// The descriptor is the device udisks2 opened, for the access asked, with
// O_DIRECT and for writing O_EXCL, and polkit may ask the user.
TEST_F(UdisksClient, GivesTheDeviceOpenedExclusivelyForDirectIo) {
  ASSERT_TRUE(start("grant"));
  struct Case {
    bool write;
    const char* mode;
    int access;
  };
  for (const Case& c : {Case{true, "rw", O_RDWR}, Case{false, "r", O_RDONLY}}) {
    SCOPED_TRACE(c.mode);
    const UdisksAnswer answer = udisks_opendevice(kDevice, c.write, "/dev/sdb");
    ASSERT_GE(answer.fd, 0) << answer.words;
    EXPECT_TRUE(answer.asked);
    EXPECT_EQ(answer.error, 0);
    struct stat given = {}, disk = {};
    ASSERT_EQ(fstat(answer.fd, &given), 0);
    ASSERT_EQ(stat(disk_.c_str(), &disk), 0);
    EXPECT_EQ(given.st_ino, disk.st_ino);
    const int status = fcntl(answer.fd, F_GETFL);
    EXPECT_EQ(status & O_ACCMODE, c.access);
    EXPECT_TRUE(status & O_DIRECT);
    EXPECT_TRUE(fcntl(answer.fd, F_GETFD) & FD_CLOEXEC);
    close(answer.fd);
  }
  EXPECT_EQ(bus_.calls(),
            (std::vector<std::string>{"rw " + flagsText(O_EXCL | O_DIRECT) + " 1", "r " + flagsText(O_DIRECT) + " 1"}));
}

// An udisks2 that refuses O_DIRECT is asked again without it, and the
// descriptor gets it afterwards.
TEST_F(UdisksClient, SetsDirectIoItselfWhereUdisksRefusesTheFlag) {
  ASSERT_TRUE(start("grant-plain"));
  const UdisksAnswer answer = udisks_opendevice(kDevice, true, "/dev/sdb");
  ASSERT_GE(answer.fd, 0) << answer.words;
  EXPECT_TRUE(fcntl(answer.fd, F_GETFL) & O_DIRECT);
  close(answer.fd);
  EXPECT_EQ(bus_.calls(),
            (std::vector<std::string>{"rw " + flagsText(O_EXCL | O_DIRECT) + " 1", "rw " + flagsText(O_EXCL) + " 1"}));
}

TEST_F(UdisksClient, RefusalsAndFailuresHaveTheirOwnWords) {
  struct Case {
    const char* error;
    int errnoValue;
    const char* words;
  };
  const Case cases[] = {
      {"org.freedesktop.UDisks2.Error.NotAuthorized", EACCES, "permission was not given"},
      {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", EACCES, "permission was not given"},
      {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", EACCES, "permission was not given"},
      {"org.freedesktop.UDisks2.Error.DeviceBusy", EBUSY, "udisks2 could not open it: The test says no"},
      {"org.freedesktop.UDisks2.Error.Failed", EIO, "udisks2 could not open it: The test says no"},
  };
  ASSERT_TRUE(start("grant"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    bus_.setAnswer(c.error);
    const std::size_t before = bus_.calls().size();
    const UdisksAnswer answer = udisks_opendevice(kDevice, true, "/dev/sdb");
    EXPECT_EQ(answer.fd, -1);
    EXPECT_TRUE(answer.asked);
    EXPECT_EQ(answer.error, c.errnoValue);
    EXPECT_EQ(answer.words, c.words);
    EXPECT_EQ(bus_.calls().size(), before + 1);
  }
}

// Nothing is asked where udisks2 cannot be reached or does not know the
// device: the caller's own refusal stands.
TEST_F(UdisksClient, AsksNobodyWithoutUdisksOrTheDevice) {
  {
    SCOPED_TRACE("no udisks2 on the bus");
    const UdisksAnswer answer = udisks_opendevice(kDevice, true, "/dev/sdb");
    EXPECT_FALSE(answer.asked);
    EXPECT_EQ(answer.fd, -1);
  }
  ASSERT_TRUE(start("grant"));
  {
    SCOPED_TRACE("a device udisks2 does not list");
    const UdisksAnswer answer = udisks_opendevice(makedev(8, 32), true, "/dev/sdc");
    EXPECT_FALSE(answer.asked);
    EXPECT_EQ(answer.fd, -1);
  }
  EXPECT_TRUE(bus_.calls().empty());
}

std::vector<std::string> g_shown;
int g_pumps = 0;

// While the desktop's agent asks, the window's messages are handled and its
// status line says what the program waits for.
TEST_F(UdisksClient, PumpsTheWindowAndSaysWhatItWaitsFor) {
  ASSERT_TRUE(start("grant", 0.5));
  g_shown.clear();
  g_pumps = 0;
  UdisksHooks hooks;
  hooks.agent = UdisksAgent::kDesktop;
  hooks.pumpMessages = [] { ++g_pumps; };
  hooks.showWaiting = [](const char* text) { g_shown.push_back(text); };
  udisks_sethooks(hooks);
  const UdisksAnswer answer = udisks_opendevice(kDevice, true, "/dev/sdb");
  ASSERT_GE(answer.fd, 0) << answer.words;
  close(answer.fd);
  EXPECT_GE(g_pumps, 5);  // 0.5 s of waiting, pumped every 50 ms
  EXPECT_EQ(g_shown, (std::vector<std::string>{"Waiting for permission to use /dev/sdb...", ""}));
}

}  // namespace
