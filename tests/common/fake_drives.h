// A machine made up for the kernel stand-in: devices under /dev, sysfs and
// the mount table exist only as the test describes them, the environment is
// the test's own, and every device call is recorded. Real files (image files
// in a temporary folder) pass through to the real system calls, so tests can
// also fail those. Never touches a real device.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/syscalls.h"

class FakeDrives {
 public:
  struct Device {
    std::string path;
    dev_t rdev = 0;
    std::uint64_t size = 1474560;  // what BLKGETSIZE64 reports
    std::vector<unsigned char> data = std::vector<unsigned char>(1474560);
    int openErrno = 0;                // the open fails with this (EBUSY: claimed elsewhere)
    std::set<unsigned> badTracks;     // FDFMTTRK fails with EIO on these (cylinder x 2 + head)
    std::map<unsigned long, int> ioctlErrno;  // ioctl request -> errno to fail with
    floppy_struct geometry{};         // what FDGETPRM reports
    bool hasGeometry = true;          // false: FDGETPRM fails (a blank disk)
    int openFlags = 0;
    off_t position = 0;
    int fd = -1;
  };

  // Every device call in order: "open /dev/fd0", "ioctl FDFMTTRK", "fsync", ...
  std::vector<std::string> calls;
  std::vector<format_descr> formatted;  // FDFMTTRK arguments in order
  std::vector<floppy_struct> geometriesSet;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;  // /proc and /sys text files
  std::map<std::string, std::vector<std::string>> folders;

  FakeDrives() : previous_(win32_syscalls()) {
    files["/proc/self/mountinfo"] =
        "22 1 0:21 / / rw,relatime - overlay overlay rw\n"
        "23 22 0:22 / /proc rw,nosuid - proc proc rw\n";
    Win32Syscalls real = win32_syscalls();
    Win32Syscalls& sys = win32_syscalls();
    sys.getenv = [this](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    sys.readtext = [this, real](const std::string& path, std::string* text) {
      if (path.compare(0, 5, "/sys/") == 0 || path.compare(0, 6, "/proc/") == 0) {
        const auto it = files.find(path);
        if (it == files.end()) return false;
        *text = it->second;
        return true;
      }
      return real.readtext(path, text);
    };
    sys.listdir = [this](const std::string& path) {
      const auto it = folders.find(path);
      return it == folders.end() ? std::vector<std::string>() : it->second;
    };
    sys.stat = [this, real](const char* path, struct stat* info) {
      if (std::strncmp(path, "/dev/", 5) != 0) return real.stat(path, info);
      const Device* device = byPath(path);
      if (!device) return fail(ENOENT);
      describe(*device, info);
      return 0;
    };
    sys.open = [this, real](const char* path, int flags, mode_t mode) {
      if (std::strncmp(path, "/dev/", 5) != 0) return real.open(path, flags, mode);
      calls.push_back(std::string("open ") + path);
      Device* device = byPath(path);
      if (!device) return fail(ENOENT);
      if (device->openErrno) return fail(device->openErrno);
      device->openFlags = flags;
      device->position = 0;
      open_.insert(device->fd);
      return device->fd;
    };
    sys.close = [this, real](int fd) {
      if (!isFake(fd)) return real.close(fd);
      calls.push_back("close");
      open_.erase(fd);
      return 0;
    };
    sys.fstat = [this, real](int fd, struct stat* info) {
      if (!isFake(fd)) return real.fstat(fd, info);
      describe(device(fd), info);
      return 0;
    };
    sys.lseek = [this, real](int fd, off_t offset, int whence) -> off_t {
      if (!isFake(fd)) return real.lseek(fd, offset, whence);
      calls.push_back("lseek " + std::to_string(offset));
      if (whence != SEEK_SET) return fail(EINVAL);
      device(fd).position = offset;
      return offset;
    };
    sys.read = [this, real](int fd, void* buffer, size_t size) -> ssize_t {
      if (!isFake(fd)) return real.read(fd, buffer, size);
      calls.push_back("read " + std::to_string(size));
      Device& d = device(fd);
      const size_t n = std::min<size_t>(size, d.data.size() - static_cast<size_t>(d.position));
      std::memcpy(buffer, d.data.data() + d.position, n);
      d.position += static_cast<off_t>(n);
      return static_cast<ssize_t>(n);
    };
    sys.write = [this, real](int fd, const void* buffer, size_t size) -> ssize_t {
      if (!isFake(fd)) return real.write(fd, buffer, size);
      calls.push_back("write " + std::to_string(size));
      Device& d = device(fd);
      const size_t n = std::min<size_t>(size, d.data.size() - static_cast<size_t>(d.position));
      std::memcpy(d.data.data() + d.position, buffer, n);
      d.position += static_cast<off_t>(n);
      return static_cast<ssize_t>(n);
    };
    sys.pwrite = [this, real](int fd, const void* buffer, size_t size, off_t offset) -> ssize_t {
      if (!isFake(fd)) return real.pwrite(fd, buffer, size, offset);
      calls.push_back("pwrite");
      return fail(EIO);
    };
    sys.fsync = [this, real](int fd) {
      if (!isFake(fd)) return real.fsync(fd);
      calls.push_back("fsync");
      return 0;
    };
    sys.fadvise = [this, real](int fd, off_t offset, off_t length, int advice) {
      if (!isFake(fd)) return real.fadvise(fd, offset, length, advice);
      calls.push_back("fadvise " + std::to_string(offset) + " " + std::to_string(length) +
                      (advice == POSIX_FADV_DONTNEED ? " dontneed" : " other"));
      return 0;
    };
    sys.flock = [this, real](int fd, int operation) {
      if (!isFake(fd)) return real.flock(fd, operation);
      calls.push_back("flock");
      return 0;
    };
    sys.ioctl = [this, real](int fd, unsigned long request, void* argument) {
      if (!isFake(fd)) return real.ioctl(fd, request, argument);
      Device& d = device(fd);
      calls.push_back("ioctl " + ioctlName(request));
      const auto failing = d.ioctlErrno.find(request);
      if (failing != d.ioctlErrno.end()) return fail(failing->second);
      switch (request) {
        case BLKGETSIZE64:
          *static_cast<std::uint64_t*>(argument) = d.size;
          return 0;
        case FDGETPRM:
          if (!d.hasGeometry) return fail(ENODEV);
          *static_cast<floppy_struct*>(argument) = d.geometry;
          return 0;
        case FDSETPRM:
          geometriesSet.push_back(*static_cast<floppy_struct*>(argument));
          d.geometry = geometriesSet.back();
          d.hasGeometry = true;
          return 0;
        case FDFMTTRK: {
          const format_descr track = *static_cast<format_descr*>(argument);
          formatted.push_back(track);
          if (d.badTracks.count(track.track * 2 + track.head)) return fail(EIO);
          return 0;
        }
        case FDFMTBEG:
        case FDFMTEND:
        case FDFLUSH:
          return 0;
        default:
          return fail(ENOTTY);
      }
    };
  }
  ~FakeDrives() { win32_syscalls() = previous_; }
  FakeDrives(const FakeDrives&) = delete;
  FakeDrives& operator=(const FakeDrives&) = delete;

  // A device node; the floppy driver's major is 2.
  Device& addDevice(const std::string& path, unsigned major, unsigned minor) {
    Device d;
    d.path = path;
    d.rdev = makedev(major, minor);
    d.fd = kFirstFd + static_cast<int>(devices_.size());
    devices_.push_back(d);
    return devices_.back();
  }
  // A floppy-driver device reporting the 1.44 MB geometry.
  Device& addFloppyDriver(const std::string& path, unsigned minor) {
    Device& d = addDevice(path, 2, minor);
    d.geometry.size = 2880;
    d.geometry.sect = 18;
    d.geometry.head = 2;
    d.geometry.track = 80;
    d.geometry.fmt_gap = 0x6C;
    return d;
  }
  // A block device listed in /sys/block as removable, with its size in sectors.
  Device& addUsbDrive(const std::string& name, unsigned major, unsigned minor, const std::string& sectors,
                      const std::string& removable = "1") {
    folders["/sys/block"].push_back(name);
    files["/sys/block/" + name + "/removable"] = removable + "\n";
    files["/sys/block/" + name + "/size"] = sectors + "\n";
    const std::string id = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    files[id + "/removable"] = removable + "\n";
    files[id + "/size"] = sectors + "\n";
    Device& d = addDevice("/dev/" + name, major, minor);
    d.size = std::stoull(sectors) * 512;
    return d;
  }
  void mount(unsigned major, unsigned minor, const std::string& where) {
    files["/proc/self/mountinfo"] += "40 22 " + std::to_string(major) + ":" + std::to_string(minor) + " / " +
                                     where + " rw - vfat /dev/x rw\n";
  }
  void addPartition(unsigned major, unsigned minor, unsigned parentMajor, unsigned parentMinor) {
    const std::string id = std::to_string(major) + ":" + std::to_string(minor);
    files["/sys/dev/block/" + id + "/partition"] = "1\n";
    files["/sys/dev/block/" + id + "/../dev"] = std::to_string(parentMajor) + ":" + std::to_string(parentMinor) + "\n";
  }

  Device* byPath(const std::string& path) {
    for (Device& d : devices_)
      if (d.path == path) return &d;
    return nullptr;
  }
  bool anyOpen() const { return !open_.empty(); }

  static std::string ioctlName(unsigned long request) {
    switch (request) {
      case BLKGETSIZE64: return "BLKGETSIZE64";
      case FDGETPRM: return "FDGETPRM";
      case FDSETPRM: return "FDSETPRM";
      case FDFMTBEG: return "FDFMTBEG";
      case FDFMTTRK: return "FDFMTTRK";
      case FDFMTEND: return "FDFMTEND";
      case FDFLUSH: return "FDFLUSH";
      default: return std::to_string(request);
    }
  }

 private:
  static constexpr int kFirstFd = 10000;
  static int fail(int error) {
    errno = error;
    return -1;
  }
  bool isFake(int fd) const { return open_.count(fd) != 0; }
  Device& device(int fd) { return devices_[static_cast<size_t>(fd - kFirstFd)]; }
  static void describe(const Device& d, struct stat* info) {
    std::memset(info, 0, sizeof *info);
    info->st_mode = S_IFBLK | 0660;
    info->st_rdev = d.rdev;
  }

  Win32Syscalls previous_;
  std::deque<Device> devices_;  // references stay valid as devices are added
  std::set<int> open_;
};
