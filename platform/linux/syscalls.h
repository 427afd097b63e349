// The Linux system calls of the drive layer (and of the kernel stand-in above
// it), gathered in one table so that tests can fail any of them, record their
// arguments, or stand in for a device without touching hardware. Every entry
// behaves like the call it is named after: -1 with errno set on failure.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct LinuxSyscalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<int(int fd)> close;
  std::function<ssize_t(int fd, void* buffer, size_t size)> read;
  std::function<ssize_t(int fd, const void* buffer, size_t size)> write;
  std::function<ssize_t(int fd, const void* buffer, size_t size, off_t offset)> pwrite;
  std::function<ssize_t(int fd, void* buffer, size_t size, off_t offset)> pread;
  std::function<off_t(int fd, off_t offset, int whence)> lseek;
  std::function<int(int fd, unsigned long request, void* argument)> ioctl;
  std::function<int(int fd, struct stat* info)> fstat;
  std::function<int(const char* path, struct stat* info)> stat;
  std::function<int(int fd, int operation)> flock;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> fdatasync;
  // fcntl with a struct flock argument (F_OFD_SETLK, F_OFD_GETLK, ...).
  std::function<int(int fd, int command, struct flock* lock)> fcntlLock;
  // posix_fadvise returns the error number itself, 0 on success.
  std::function<int(int fd, off_t offset, off_t length, int advice)> fadvise;
  std::function<int(const char* path)> unlink;
  // faccessat(AT_FDCWD, path, mode, AT_EACCESS): whether this process may,
  // with its effective ids, without opening anything.
  std::function<int(const char* path, int mode)> eaccess;
  // Whole small text files (/proc/self/mountinfo, sysfs attributes); false when unreadable.
  std::function<bool(const std::string& path, std::string* text)> readText;
  // Names in a folder (without "." and ".."); empty when unreadable.
  std::function<std::vector<std::string>(const std::string& path)> listDir;
  std::function<const char*(const char* name)> getenv;
};

// The table in use; tests replace entries (wrapping the real ones as they like).
LinuxSyscalls& linux_syscalls();
// The real system calls.
LinuxSyscalls linux_realsyscalls();
// Puts the real system calls back.
void linux_resetsyscalls();
