// The reader of small system text files (sysfs attributes, /proc tables):
// a file that fails to read is no answer, never an exception, whatever the
// device behind it does.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/linux/syscalls.h"
#include "platform/linux/sysfs_text.h"
#include "tests/common/temp_dir.h"

namespace {

class SystemText : public ::testing::Test {
 protected:
  void TearDown() override { linux_resetsyscalls(); }
  TempDir dir;
};

TEST_F(SystemText, ReadsTheWholeFileAndTheFirstLine) {
  const std::string big(100000, 'x');
  const std::string path = dir.write("attribute", "2880\nsecond line\n" + big);
  std::string text, line;
  ASSERT_TRUE(linux_syscalls().readText(path, &text));
  EXPECT_EQ("2880\nsecond line\n" + big, text);
  ASSERT_TRUE(sysfs::readFirstLine(path, &line));
  EXPECT_EQ("2880", line);
  EXPECT_FALSE(linux_syscalls().readText(dir.file("missing"), &text));
}

// A loop device detached while its backing_file is read answers ENODEV; a
// USB drive pulled out answers EIO or ENODEV. Each read error, at the first
// read or after some bytes arrived, is "no answer".
TEST_F(SystemText, AReadErrorIsNoAnswer) {
  const std::string path = dir.write("backing_file", "/home/ann/disk.img\n");
  for (const int error : {ENODEV, EIO, ENXIO})
    for (const int failingRead : {1, 2}) {
      SCOPED_TRACE(std::to_string(error) + " at read " + std::to_string(failingRead));
      int reads = 0;
      const LinuxSyscalls real = linux_realsyscalls();
      linux_syscalls().read = [&](int fd, void* buffer, size_t size) -> ssize_t {
        if (++reads == failingRead) {
          errno = error;
          return -1;
        }
        return real.read(fd, buffer, size < 4 ? size : 4);  // a few bytes at a time
      };
      std::string text = "before", line = "before";
      bool answered = true;
      EXPECT_NO_THROW(answered = linux_syscalls().readText(path, &text));
      EXPECT_FALSE(answered);
      reads = 0;
      EXPECT_NO_THROW(answered = sysfs::readFirstLine(path, &line));
      EXPECT_FALSE(answered);
      EXPECT_EQ("before", line);
    }
}

TEST_F(SystemText, AnInterruptedReadIsRepeated) {
  const std::string path = dir.write("size", "2880\n");
  bool interrupted = false;
  const LinuxSyscalls real = linux_realsyscalls();
  linux_syscalls().read = [&](int fd, void* buffer, size_t size) -> ssize_t {
    if (!interrupted) {
      interrupted = true;
      errno = EINTR;
      return -1;
    }
    return real.read(fd, buffer, size);
  };
  std::string line;
  ASSERT_TRUE(sysfs::readFirstLine(path, &line));
  EXPECT_EQ("2880", line);
}

// The kernel's own file that fails every read at its start (nothing is
// mapped at address 0): the real reader, no stand-in.
TEST_F(SystemText, TheKernelsFailingFileIsNoAnswer) {
  std::string text;
  bool answered = true;
  EXPECT_NO_THROW(answered = linux_syscalls().readText("/proc/self/mem", &text));
  EXPECT_FALSE(answered);
}

}  // namespace
