#include "platform/linux/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
// Read with read(2) through the table, so that a test can fail it: a device
// that goes away while its attribute is read (ENODEV, EIO) is no answer,
// never an exception.
bool readWholeText(const std::string& path, std::string* text) {
  LinuxSyscalls& sys = linux_syscalls();
  const int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return false;
  std::string whole;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = sys.read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    whole.append(buffer, static_cast<std::size_t>(n));
  }
  sys.close(fd);
  if (ok) *text = std::move(whole);
  return ok;
}
}  // namespace

LinuxSyscalls linux_realsyscalls() {
  LinuxSyscalls s;
  s.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  s.close = [](int fd) { return ::close(fd); };
  s.read = [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); };
  s.write = [](int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); };
  s.pwrite = [](int fd, const void* buffer, size_t size, off_t offset) { return ::pwrite(fd, buffer, size, offset); };
  s.pread = [](int fd, void* buffer, size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); };
  s.lseek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); };
  s.ioctl = [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); };
  s.fstat = [](int fd, struct stat* info) { return ::fstat(fd, info); };
  s.stat = [](const char* path, struct stat* info) { return ::stat(path, info); };
  s.flock = [](int fd, int operation) { return ::flock(fd, operation); };
  s.fsync = [](int fd) { return ::fsync(fd); };
  s.fdatasync = [](int fd) { return ::fdatasync(fd); };
  s.fcntlLock = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); };
  s.fadvise = [](int fd, off_t offset, off_t length, int advice) {
    return ::posix_fadvise(fd, offset, length, advice);
  };
  s.unlink = [](const char* path) { return ::unlink(path); };
  s.eaccess = [](const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); };
  s.readText = [](const std::string& path, std::string* text) { return readWholeText(path, text); };
  s.listDir = [](const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  };
  s.getenv = [](const char* name) -> const char* { return std::getenv(name); };
  return s;
}

LinuxSyscalls& linux_syscalls() {
  static LinuxSyscalls table = linux_realsyscalls();
  return table;
}

void linux_resetsyscalls() { linux_syscalls() = linux_realsyscalls(); }
