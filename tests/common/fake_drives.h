// A machine made up for the kernel stand-in: devices under /dev, sysfs and
// the mount table exist only as the test describes them, the environment is
// the test's own, and every device call is recorded. Real files (image files
// in a temporary folder) pass through to the real system calls, so tests can
// also fail those. Never touches a real device.
//
// The devices behave as the Linux kernel makes them behave for a program:
// - a buffered open goes through a page cache of 4,096-byte blocks, with
//   read-ahead, read-modify-write of partly written blocks, and write-back
//   at fsync (whose errors show there, once) or at the last close (where
//   they are lost); FDFLUSH and fadvise drop clean blocks only;
// - O_DIRECT requests go straight to the medium and must be sector-aligned
//   in address, offset and length;
// - a floppy disk has formatted and unformatted tracks: a request on a track
//   not formatted in the geometry in use fails with EIO; the autodetecting
//   floppy driver learns the geometry from track 0; it keeps the last track
//   it read in a buffer of its own until FDFLUSH;
// - O_PATH opens reach no driver; O_EXCL claims fail on mounted or claimed
//   devices; write-protected disks refuse writers and empty drives any open;
// - flock and open-file-description locks conflict as the kernel's do, among
//   the program's own open files and with another program's lock on a device;
// - a bound loop device answers LOOP_GET_STATUS64 with its backing file's
//   device and inode (or the device it sits on), whatever sysfs names;
// - USB floppy drives of the UFI command set take FORMAT UNIT, READ(10) and
//   TEST UNIT READY through SG_IO and record every command; a failed command
//   answers CHECK CONDITION with fixed-format sense data (key, ASC, ASCQ and
//   the failing block), a disk change is reported once as UNIT ATTENTION,
//   a short transfer shows in the residual count, and a drive with a track
//   buffer answers reads without FUA of the last track it moved from there.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/syscalls.h"

class FakeDrives {
 public:
  static constexpr std::size_t kDisk = 1474560, kTrack = 9216, kBlock = 4096, kSector = 512;

  // One request that reached the drive: from the program (direct) or from the
  // page cache (read-ahead, read-modify-write, write-back).
  struct Request {
    bool write;
    std::uint64_t offset;
    std::size_t length;
    bool direct;
    bool aligned;  // address, offset and length on sector boundaries
  };
  struct UfiCommand {
    std::vector<unsigned char> command, parameters;
  };
  struct Device {
    std::string path;
    dev_t rdev = 0;
    bool floppyDriver = false;
    bool ufi = false;
    bool character = false;      // a character device (a tty): only its node and sysfs are modelled
    std::uint64_t size = kDisk;  // what BLKGETSIZE64 reports
    std::vector<unsigned char> data = std::vector<unsigned char>(kDisk);
    // Sectors per track each track (cylinder x 2 + head) is formatted with:
    // 18 for the 1.44 MB layout, 9 for 720 KB, 0 for none.
    std::vector<unsigned> trackFormat = std::vector<unsigned>(160, 18);
    std::set<unsigned> badTracks;             // formatting these fails with EIO
    std::set<unsigned> weakSectors;           // writes do not stick here: the medium keeps its old bytes
    int openErrno = 0;                        // every open that reaches the driver fails with this
    int accessErrno = 0;                      // a test of the rights to write fails with this (EACCES: not ours)
    bool noDisk = false;                      // an empty drive: opens fail with ENXIO
    bool writeProtected = false;              // opens for writing fail with EROFS
    int writebackErrno = 0;                   // cached writes fail with this when written back
    bool ufiFormatFails = false;              // FORMAT UNIT answered with CHECK CONDITION
    int ufiUnitAttentions = 0;                // this many commands are answered UNIT ATTENTION (a disk change)
    unsigned char ufiAttentionAsc = 0x28;     // ... for this: 28h medium may have changed, 29h reset
    unsigned ufiShortBy = 0;                  // data commands move this many bytes less (the residual)
    bool ufiTrackBuffer = false;              // the drive keeps the last track it moved
    bool ufiGone = false;                     // unplugged: SG_IO fails with ENODEV, transfers with EIO
    std::map<unsigned long, int> ioctlErrno;  // ioctl request -> errno to fail with
    // ioctl request -> how many of its next calls a signal interrupts (EINTR,
    // the request not carried out, as the floppy driver cancels it).
    std::map<unsigned long, int> interruptions;
    floppy_struct geometry{};    // what FDGETPRM reports
    bool hasGeometry = true;     // false: none known yet (autodetect finds it on the first read)
    int openFlags = 0;           // flags of the last open that reached the driver
    int flockByOther = 0;        // LOCK_SH or LOCK_EX held by another program
    short ofdByOther = F_UNLCK;  // F_RDLCK or F_WRLCK held by another program (fcntl)
    bool loop = false;           // a loop device: LOOP_GET_STATUS64 answers
    loop_info64 loopStatus{};    // what it is bound to
    std::vector<Request> requests;
    std::vector<UfiCommand> ufiCommands;

    // Kernel state.
    struct Block {
      std::vector<unsigned char> bytes;
      bool dirty = false;
    };
    std::map<std::uint64_t, Block> cache;  // page cache by block number
    int bufferedTrack = -1;                // floppy driver's (or a UFI drive's) track buffer
    std::vector<unsigned char> trackBuffer;
    int writebackError = 0;  // seen by the next fsync
  };

  // Every device call in order: "open /dev/fd0", "ioctl FDFMTTRK", "fsync", ...
  std::vector<std::string> calls;
  std::vector<format_descr> formatted;  // FDFMTTRK arguments in order
  std::vector<floppy_struct> geometriesSet;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;  // /proc and /sys text files
  std::map<std::string, std::vector<std::string>> folders;
  int fileSyncErrno = 0;  // fsync and fdatasync of real files fail with this (write-back errors)

  FakeDrives() : previous_(linux_syscalls()) {
    files["/proc/self/mountinfo"] =
        "22 1 0:21 / / rw,relatime - overlay overlay rw\n"
        "23 22 0:22 / /proc rw,nosuid - proc proc rw\n";
    LinuxSyscalls real = linux_syscalls();
    LinuxSyscalls& sys = linux_syscalls();
    sys.getenv = [this](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    sys.readText = [this, real](const std::string& path, std::string* text) {
      if (path == "/proc/locks" && !files.count(path)) {
        *text = lockList();
        return true;
      }
      if (path.compare(0, 5, "/sys/") == 0 || path.compare(0, 6, "/proc/") == 0) {
        const auto it = files.find(path);
        if (it == files.end()) return false;
        *text = it->second;
        return true;
      }
      return real.readText(path, text);
    };
    sys.listDir = [this](const std::string& path) {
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
      if (std::strncmp(path, "/dev/", 5) == 0) return openPath(path, flags);
      if (std::strncmp(path, "/proc/self/fd/", 14) == 0) {
        const auto it = open_.find(std::atoi(path + 14));
        if (it != open_.end()) return openDevice(*it->second.device, flags);
      }
      return real.open(path, flags, mode);
    };
    sys.eaccess = [this, real](const char* path, int mode) {
      const Device* device = nullptr;
      if (std::strncmp(path, "/dev/", 5) == 0) {
        device = byPath(path);
        if (!device) return fail(ENOENT);
      } else if (std::strncmp(path, "/proc/self/fd/", 14) == 0) {
        const auto it = open_.find(std::atoi(path + 14));
        if (it != open_.end()) device = it->second.device;
      }
      if (!device) return real.eaccess(path, mode);
      return (mode & W_OK) && device->accessErrno ? fail(device->accessErrno) : 0;
    };
    sys.close = [this, real](int fd) {
      const auto it = open_.find(fd);
      if (it == open_.end()) return real.close(fd);
      Device& d = *it->second.device;
      if (!it->second.path) calls.push_back("close");
      open_.erase(it);
      if (!driverOpen(d)) {  // the last close writes back and drops the cache; errors are lost
        writeBack(d);
        d.cache.clear();
        d.writebackError = 0;
      }
      return 0;
    };
    sys.fstat = [this, real](int fd, struct stat* info) {
      const auto it = open_.find(fd);
      if (it == open_.end()) return real.fstat(fd, info);
      describe(*it->second.device, info);
      return 0;
    };
    sys.lseek = [this, real](int fd, off_t offset, int whence) -> off_t {
      File* f = file(fd);
      if (!f) return real.lseek(fd, offset, whence);
      calls.push_back("lseek " + std::to_string(offset));
      if (whence != SEEK_SET || offset < 0) return fail(EINVAL);
      f->position = static_cast<std::uint64_t>(offset);
      return offset;
    };
    sys.read = [this, real](int fd, void* buffer, size_t size) -> ssize_t {
      File* f = file(fd);
      if (!f) return real.read(fd, buffer, size);
      calls.push_back("read " + std::to_string(size));
      const ssize_t n = transfer(*f, false, static_cast<unsigned char*>(buffer), size, f->position);
      if (n > 0) f->position += static_cast<std::uint64_t>(n);
      return n;
    };
    sys.write = [this, real](int fd, const void* buffer, size_t size) -> ssize_t {
      File* f = file(fd);
      if (!f) return real.write(fd, buffer, size);
      calls.push_back("write " + std::to_string(size));
      const ssize_t n = transfer(*f, true, static_cast<unsigned char*>(const_cast<void*>(buffer)), size, f->position);
      if (n > 0) f->position += static_cast<std::uint64_t>(n);
      return n;
    };
    sys.pread = [this, real](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
      File* f = file(fd);
      if (!f) return real.pread(fd, buffer, size, offset);
      calls.push_back("pread " + std::to_string(size) + " " + std::to_string(offset));
      return transfer(*f, false, static_cast<unsigned char*>(buffer), size, static_cast<std::uint64_t>(offset));
    };
    sys.pwrite = [this, real](int fd, const void* buffer, size_t size, off_t offset) -> ssize_t {
      File* f = file(fd);
      if (!f) return real.pwrite(fd, buffer, size, offset);
      calls.push_back("pwrite " + std::to_string(size) + " " + std::to_string(offset));
      return transfer(*f, true, static_cast<unsigned char*>(const_cast<void*>(buffer)), size,
                      static_cast<std::uint64_t>(offset));
    };
    const auto sync = [this](int fd, const char* name, const std::function<int(int)>& realSync) {
      File* f = file(fd);
      if (!f) {
        if (fileSyncErrno) return fail(fileSyncErrno);
        return realSync(fd);
      }
      calls.push_back(name);
      Device& d = *f->device;
      writeBack(d);
      return d.writebackError ? fail(std::exchange(d.writebackError, 0)) : 0;
    };
    sys.fsync = [sync, real](int fd) { return sync(fd, "fsync", real.fsync); };
    sys.fdatasync = [sync, real](int fd) { return sync(fd, "fdatasync", real.fdatasync); };
    sys.fadvise = [this, real](int fd, off_t offset, off_t length, int advice) {
      File* f = file(fd);
      if (!f) return real.fadvise(fd, offset, length, advice);
      calls.push_back("fadvise " + std::to_string(offset) + " " + std::to_string(length) +
                      (advice == POSIX_FADV_DONTNEED ? " dontneed" : " other"));
      if (advice == POSIX_FADV_DONTNEED) {  // only whole clean blocks inside the range go
        const std::uint64_t first = (static_cast<std::uint64_t>(offset) + kBlock - 1) / kBlock;
        const std::uint64_t end = (static_cast<std::uint64_t>(offset + length)) / kBlock;
        dropClean(*f->device, first, end);
      }
      return 0;
    };
    sys.flock = [this, real](int fd, int operation) {
      File* f = file(fd);
      if (!f) return real.flock(fd, operation);
      calls.push_back("flock");
      const int want = operation & (LOCK_SH | LOCK_EX | LOCK_UN);
      if (want == LOCK_UN) {
        f->flock = 0;
        return 0;
      }
      const auto conflicts = [want](int held) { return held && (held == LOCK_EX || want == LOCK_EX); };
      bool conflict = conflicts(f->device->flockByOther);
      for (const auto& entry : open_)
        if (entry.first != fd && entry.second.device == f->device && conflicts(entry.second.flock)) conflict = true;
      if (conflict) return fail(EWOULDBLOCK);  // the layer never waits for a lock
      f->flock = want;
      return 0;
    };
    sys.fcntlLock = [this, real](int fd, int command, struct flock* lock) {
      File* f = file(fd);
      if (!f) return real.fcntlLock(fd, command, lock);
      calls.push_back("fcntl lock");
      if (command != F_OFD_GETLK && command != F_OFD_SETLK) return fail(EINVAL);
      const auto conflicts = [lock](short held) {
        return held != F_UNLCK && (held == F_WRLCK || lock->l_type == F_WRLCK);
      };
      short found = conflicts(f->device->ofdByOther) ? f->device->ofdByOther : short{F_UNLCK};
      for (const auto& entry : open_)
        if (entry.first != fd && entry.second.device == f->device && conflicts(entry.second.ofd))
          found = entry.second.ofd;
      if (command == F_OFD_GETLK) {
        lock->l_type = found;
        return 0;
      }
      if (found != F_UNLCK && lock->l_type != F_UNLCK) return fail(EAGAIN);
      f->ofd = lock->l_type;
      return 0;
    };
    sys.ioctl = [this, real](int fd, unsigned long request, void* argument) {
      File* f = file(fd);
      if (!f) return real.ioctl(fd, request, argument);
      calls.push_back("ioctl " + ioctlName(request));
      return control(*f, request, argument);
    };
  }
  ~FakeDrives() { linux_syscalls() = previous_; }
  FakeDrives(const FakeDrives&) = delete;
  FakeDrives& operator=(const FakeDrives&) = delete;

  // A device node; the floppy driver's major is 2.
  Device& addDevice(const std::string& path, unsigned major, unsigned minor) {
    Device d;
    d.path = path;
    d.rdev = makedev(major, minor);
    devices_.push_back(d);
    return devices_.back();
  }
  // The tty of a USB CDC-ACM device (ttyACM0) with the USB ids sysfs gives
  // its device (vendor:product, and the product's name when given).
  Device& addUsbSerial(const std::string& name, const std::string& vendor, const std::string& product,
                       const std::string& productName = "") {
    Device& d = addDevice("/dev/" + name, 166, static_cast<unsigned>(devices_.size()));
    d.character = true;
    folders["/sys/class/tty"].push_back(name);
    const std::string usb = "/sys/class/tty/" + name + "/device/../";
    files[usb + "idVendor"] = vendor + "\n";
    files[usb + "idProduct"] = product + "\n";
    if (!productName.empty()) files[usb + "product"] = productName + "\n";
    return d;
  }
  // A floppy-driver device holding a 1.44 MB disk; sysfs knows no size until
  // the first open.
  Device& addFloppyDriver(const std::string& path, unsigned minor) {
    Device& d = addDevice(path, 2, minor);
    d.floppyDriver = true;
    d.geometry = geometry(18);
    files[sysfs(d.rdev) + "/size"] = "0\n";
    files[sysfs(d.rdev) + "/removable"] = "1\n";
    return d;
  }
  // A block device listed in /sys/block as removable, with its size in
  // sectors, behind a USB interface of the mass-storage class: subclass 04
  // (UFI) when ufi, else 06 (SCSI, as most card readers and emulators).
  Device& addUsbDrive(const std::string& name, unsigned major, unsigned minor, const std::string& sectors,
                      const std::string& removable = "1", bool ufi = false) {
    folders["/sys/block"].push_back(name);
    files["/sys/block/" + name + "/removable"] = removable + "\n";
    files["/sys/block/" + name + "/size"] = sectors + "\n";
    Device& d = addDevice("/dev/" + name, major, minor);
    const std::string id = sysfs(d.rdev);
    files[id + "/removable"] = removable + "\n";
    files[id + "/size"] = sectors + "\n";
    files[id + "/device/../../../bInterfaceClass"] = "08\n";
    files[id + "/device/../../../bInterfaceSubClass"] = ufi ? "04\n" : "06\n";
    d.ufi = ufi;
    d.size = std::stoull(sectors) * 512;
    d.data.resize(std::max<std::size_t>(d.size, kDisk));
    return d;
  }
  // A loop device that reads and writes the file at backing, known to sysfs
  // only (its node cannot be opened, as for a user without access to it).
  void addLoopDevice(const std::string& name, const std::string& backing) {
    folders["/sys/block"].push_back(name);
    files["/sys/block/" + name + "/loop/backing_file"] = backing + "\n";
  }
  // A loop device with its node, bound to a file (by device and inode) or to
  // a block device (rdev), whatever name sysfs gives as its backing file.
  Device& addBoundLoop(const std::string& name, unsigned minor, const std::string& backing, dev_t device, ino_t inode,
                       dev_t rdev = 0) {
    addLoopDevice(name, backing);
    Device& d = addDevice("/dev/" + name, 7, minor);
    files["/sys/block/" + name + "/dev"] = "7:" + std::to_string(minor) + "\n";
    d.loop = true;
    const auto encode = [](dev_t n) {
      return std::uint64_t{(minor(n) & 0xFFu) | (major(n) << 8) | ((minor(n) & ~0xFFu) << 12)};
    };
    d.loopStatus.lo_device = encode(device);
    d.loopStatus.lo_inode = inode;
    d.loopStatus.lo_rdevice = encode(rdev);
    return d;
  }
  void mount(unsigned major, unsigned minor, const std::string& where) {
    files["/proc/self/mountinfo"] +=
        "40 22 " + std::to_string(major) + ":" + std::to_string(minor) + " / " + where + " rw - vfat /dev/x rw\n";
    mounted_.insert(makedev(major, minor));
  }
  void addPartition(unsigned major, unsigned minor, unsigned parentMajor, unsigned parentMinor) {
    const std::string id = std::to_string(major) + ":" + std::to_string(minor);
    files["/sys/dev/block/" + id + "/partition"] = "1\n";
    files["/sys/dev/block/" + id + "/../dev"] = std::to_string(parentMajor) + ":" + std::to_string(parentMinor) + "\n";
  }
  void addHolder(dev_t device, const std::string& holder) { folders[sysfs(device) + "/holders"].push_back(holder); }

  // The disk in a drive: blank (every track unformatted, zeros), formatted
  // 720 KB (9 sectors a track) or formatted 1.44 MB, with bytes as given.
  static void makeBlank(Device& d) {
    std::fill(d.trackFormat.begin(), d.trackFormat.end(), 0u);
    std::fill(d.data.begin(), d.data.end(), 0);
    d.hasGeometry = !d.floppyDriver;
  }
  static void make720(Device& d) {
    std::fill(d.trackFormat.begin(), d.trackFormat.end(), 9u);
    d.hasGeometry = !d.floppyDriver;
  }

  static floppy_struct geometry(unsigned sectorsPerTrack) {
    floppy_struct g{};
    g.size = 160 * sectorsPerTrack;
    g.sect = sectorsPerTrack;
    g.head = 2;
    g.track = 80;
    g.gap = sectorsPerTrack == 18 ? 0x1B : 0x2A;
    g.rate = sectorsPerTrack == 18 ? 0x00 : 0x02;
    g.spec1 = sectorsPerTrack == 18 ? 0xCF : 0xDF;
    g.fmt_gap = sectorsPerTrack == 18 ? 0x6C : 0x50;
    return g;
  }

  // The kernel's list of file locks: another program's locks on devices, as
  // /proc/locks gives them (the node's device and inode), then ours.
  std::string lockList() const {
    std::string list;
    int n = 0;
    const auto add = [&](const Device& d, const char* kind, bool write, const char* pid) {
      struct stat node;
      describe(d, &node);
      char line[128];
      std::snprintf(line, sizeof line, "%d: %s  ADVISORY  %s %s %02x:%02x:%llu 0 EOF\n", ++n, kind,
                    write ? "WRITE" : "READ ", pid, major(node.st_dev), minor(node.st_dev),
                    static_cast<unsigned long long>(node.st_ino));
      list += line;
    };
    for (const Device& d : devices_) {
      if (d.flockByOther) add(d, "FLOCK", d.flockByOther == LOCK_EX, "4242");
      if (d.ofdByOther != F_UNLCK) add(d, "OFDLCK", d.ofdByOther == F_WRLCK, "-1");
    }
    for (const auto& entry : open_) {
      if (entry.second.flock) add(*entry.second.device, "FLOCK", entry.second.flock == LOCK_EX, "100");
      if (entry.second.ofd != F_UNLCK) add(*entry.second.device, "OFDLCK", entry.second.ofd == F_WRLCK, "-1");
    }
    return list;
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
      case SG_IO: return "SG_IO";
      case LOOP_GET_STATUS64: return "LOOP_GET_STATUS64";
      default: return std::to_string(request);
    }
  }

 private:
  static constexpr int kFirstFd = 10000;
  struct File {
    Device* device;
    int flags;
    bool path;  // O_PATH: reaches no driver, moves nothing
    std::uint64_t position = 0;
    int flock = 0;        // LOCK_SH or LOCK_EX held through this open file
    short ofd = F_UNLCK;  // open-file-description lock held through it
  };

  static int fail(int error) {
    errno = error;
    return -1;
  }
  static std::string sysfs(dev_t device) {
    return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  }
  File* file(int fd) {
    const auto it = open_.find(fd);
    return it == open_.end() || it->second.path ? nullptr : &it->second;
  }
  bool driverOpen(const Device& d) const {
    for (const auto& entry : open_)
      if (entry.second.device == &d && !entry.second.path) return true;
    return false;
  }
  static void describe(const Device& d, struct stat* info) {
    std::memset(info, 0, sizeof *info);
    info->st_mode = (d.character ? S_IFCHR : S_IFBLK) | 0660;
    info->st_gid = d.character ? 20 : 6;  // root:dialout or root:disk, as udev makes them
    info->st_rdev = d.rdev;
    info->st_ino = static_cast<ino_t>(d.rdev) + 1000;
  }

  int openPath(const char* path, int flags) {
    Device* device = byPath(path);
    if (!device) return fail(ENOENT);
    if (flags & O_PATH) {
      calls.push_back(std::string("path ") + path);
      return insert(*device, flags, true);
    }
    return openDevice(*device, flags);
  }
  int openDevice(Device& d, int flags) {
    calls.push_back("open " + d.path);
    if (d.openErrno) return fail(d.openErrno);
    if (d.noDisk) return fail(ENXIO);
    if ((flags & O_ACCMODE) != O_RDONLY && d.writeProtected) return fail(EROFS);
    if (flags & O_EXCL) {
      if (mounted_.count(d.rdev)) return fail(EBUSY);
      for (const auto& entry : open_)
        if (entry.second.device == &d && !entry.second.path && (entry.second.flags & O_EXCL)) return fail(EBUSY);
    }
    d.openFlags = flags;
    if (d.floppyDriver && d.hasGeometry) files[sysfs(d.rdev) + "/size"] = std::to_string(d.geometry.size) + "\n";
    return insert(d, flags, false);
  }
  int insert(Device& d, int flags, bool path) {
    const int fd = nextFd_++;
    open_.emplace(fd, File{&d, flags, path});
    return fd;
  }

  // Sectors per track of the geometry in use; the autodetecting floppy
  // driver finds it on track 0 when it has none.
  static unsigned sectorsPerTrack(Device& d) {
    if (!d.floppyDriver) return 18;
    if (!d.hasGeometry) {
      if (d.trackFormat[0] == 0) return 0;
      d.geometry = geometry(d.trackFormat[0]);
      d.hasGeometry = true;
    }
    return d.geometry.sect;
  }

  // A request that reaches the medium. False (EIO) when a track it touches
  // is not formatted in the geometry in use.
  static bool medium(Device& d, bool write, std::uint64_t offset, unsigned char* bytes, std::size_t length, bool direct,
                     bool aligned) {
    d.requests.push_back(Request{write, offset, length, direct, aligned});
    if (d.ufiGone) return false;
    const unsigned sect = sectorsPerTrack(d);
    if (sect == 0 || length == 0) return length == 0;
    const std::uint64_t trackBytes = std::uint64_t{sect} * kSector;
    for (std::uint64_t t = offset / trackBytes; t <= (offset + length - 1) / trackBytes; ++t)
      if (t >= d.trackFormat.size() || d.trackFormat[t] != sect) return false;
    if (write && d.writebackErrno && !direct) return false;
    for (std::size_t done = 0; done < length;) {  // sector by sector (the last may be partial)
      const std::uint64_t at = offset + done;
      const std::size_t n = std::min<std::size_t>(length - done, kSector - at % kSector);
      const bool buffered =
          (d.floppyDriver || d.ufiTrackBuffer) && static_cast<int>(at / trackBytes) == d.bufferedTrack;
      unsigned char* const medium = d.data.data() + at;
      unsigned char* const buffer = buffered ? d.trackBuffer.data() + at % trackBytes : nullptr;
      if (!write) {
        std::memcpy(bytes + done, buffered ? buffer : medium, n);
      } else {
        if (buffered) std::memcpy(buffer, bytes + done, n);
        if (!d.weakSectors.count(static_cast<unsigned>(at / kSector))) std::memcpy(medium, bytes + done, n);
      }
      done += n;
    }
    // The floppy driver reads whole tracks into its buffer and keeps the last;
    // a UFI drive with a buffer keeps the last track it read or wrote, as
    // it was sent (whether or not it stuck on the medium).
    if (d.ufiTrackBuffer)
      bufferTrack(d, static_cast<unsigned>((offset + length - 1) / trackBytes), write ? bytes : nullptr, offset,
                  length);
    if (!write && d.floppyDriver) {
      const unsigned last = static_cast<unsigned>((offset + length - 1) / trackBytes);
      if (static_cast<int>(last) != d.bufferedTrack) {
        d.bufferedTrack = static_cast<int>(last);
        d.trackBuffer.assign(d.data.begin() + static_cast<std::ptrdiff_t>(last * trackBytes),
                             d.data.begin() + static_cast<std::ptrdiff_t>((last + 1) * trackBytes));
      }
    }
    return true;
  }

  static void bufferTrack(Device& d, unsigned track, const unsigned char* written, std::uint64_t offset,
                          std::size_t length) {
    const std::uint64_t start = std::uint64_t{track} * kTrack;
    if (static_cast<int>(track) != d.bufferedTrack) {
      d.bufferedTrack = static_cast<int>(track);
      d.trackBuffer.assign(d.data.begin() + static_cast<std::ptrdiff_t>(start),
                           d.data.begin() + static_cast<std::ptrdiff_t>(start + kTrack));
    }
    if (!written) return;
    for (std::uint64_t at = std::max(offset, start); at < std::min(offset + length, start + kTrack); ++at)
      d.trackBuffer[at - start] = written[at - offset];
  }

  std::uint64_t capacity(Device& d) {
    if (!d.floppyDriver) return d.size;
    const unsigned sect = sectorsPerTrack(d);
    return std::uint64_t{sect ? sect : 18} * kSector * 160;
  }

  ssize_t transfer(File& f, bool write, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    Device& d = *f.device;
    if (write && (f.flags & O_ACCMODE) == O_RDONLY) return fail(EBADF);
    const std::uint64_t end = capacity(d);
    if (offset >= end) return write ? fail(ENOSPC) : 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - offset));
    if (f.flags & O_DIRECT) {
      const bool aligned =
          reinterpret_cast<std::uintptr_t>(buffer) % kSector == 0 && offset % kSector == 0 && size % kSector == 0;
      if (!aligned) {
        d.requests.push_back(Request{write, offset, size, true, false});
        return fail(EINVAL);
      }
      // Cached blocks in the range are written back and dropped first.
      writeBack(d);
      dropClean(d, offset / kBlock, (offset + size + kBlock - 1) / kBlock);
      if (!medium(d, write, offset, buffer, size, true, true)) return fail(EIO);
      return static_cast<ssize_t>(size);
    }
    return cached(d, write, buffer, size, offset);
  }

  // Buffered I/O through 4,096-byte cache blocks.
  ssize_t cached(Device& d, bool write, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
      const std::uint64_t at = offset + done;
      const std::uint64_t block = at / kBlock;
      const std::size_t within = static_cast<std::size_t>(at % kBlock);
      const std::size_t chunk = std::min(size - done, kBlock - within);
      auto it = d.cache.find(block);
      if (it == d.cache.end()) {
        const bool whole = write && within == 0 && chunk == kBlock;
        Device::Block fresh;
        fresh.bytes.assign(kBlock, 0);
        if (!whole && !medium(d, false, block * kBlock, fresh.bytes.data(), kBlock, false, true))
          return done ? static_cast<ssize_t>(done) : fail(EIO);
        it = d.cache.emplace(block, std::move(fresh)).first;
        if (!write) readAhead(d, block + 1);
      }
      if (write) {
        std::memcpy(it->second.bytes.data() + within, buffer + done, chunk);
        it->second.dirty = true;
      } else {
        std::memcpy(buffer + done, it->second.bytes.data() + within, chunk);
      }
      done += chunk;
    }
    return static_cast<ssize_t>(done);
  }
  void readAhead(Device& d, std::uint64_t from) {
    const std::uint64_t blocks = capacity(d) / kBlock;
    for (std::uint64_t b = from; b < from + 3 && b < blocks; ++b) {
      if (d.cache.count(b)) continue;
      Device::Block fresh;
      fresh.bytes.assign(kBlock, 0);
      if (!medium(d, false, b * kBlock, fresh.bytes.data(), kBlock, false, true)) return;
      d.cache.emplace(b, std::move(fresh));
    }
  }
  static void writeBack(Device& d) {
    for (auto& entry : d.cache) {
      if (!entry.second.dirty) continue;
      entry.second.dirty = false;  // written or lost: the kernel does not try again
      if (!medium(d, true, entry.first * kBlock, entry.second.bytes.data(), kBlock, false, true))
        d.writebackError = d.writebackErrno ? d.writebackErrno : EIO;
    }
  }
  static void dropClean(Device& d, std::uint64_t first, std::uint64_t end) {
    for (auto it = d.cache.lower_bound(first); it != d.cache.end() && it->first < end;)
      it = it->second.dirty ? std::next(it) : d.cache.erase(it);
  }

  int control(File& f, unsigned long request, void* argument) {
    Device& d = *f.device;
    const auto failing = d.ioctlErrno.find(request);
    if (failing != d.ioctlErrno.end()) return fail(failing->second);
    const auto interrupted = d.interruptions.find(request);
    if (interrupted != d.interruptions.end() && interrupted->second > 0) {
      --interrupted->second;
      return fail(EINTR);
    }
    const bool writer = (f.flags & O_ACCMODE) != O_RDONLY;
    switch (request) {
      case BLKGETSIZE64: *static_cast<std::uint64_t*>(argument) = d.floppyDriver ? capacity(d) : d.size; return 0;
      case SG_IO: return ufiCommand(d, *static_cast<sg_io_hdr_t*>(argument));
      case LOOP_GET_STATUS64:
        if (!d.loop) return fail(ENOTTY);
        *static_cast<loop_info64*>(argument) = d.loopStatus;
        return 0;
    }
    if (!d.floppyDriver) return fail(ENOTTY);
    switch (request) {
      case FDGETPRM:
        if (!d.hasGeometry) return fail(ENODEV);
        *static_cast<floppy_struct*>(argument) = d.geometry;
        return 0;
      case FDSETPRM:
        geometriesSet.push_back(*static_cast<floppy_struct*>(argument));
        d.geometry = geometriesSet.back();
        d.hasGeometry = true;
        d.bufferedTrack = -1;
        return 0;
      case FDFMTBEG:
      case FDFMTEND: return writer ? 0 : fail(EPERM);
      case FDFMTTRK: {
        if (!writer) return fail(EPERM);
        const format_descr track = *static_cast<format_descr*>(argument);
        formatted.push_back(track);
        const unsigned number = track.track * 2 + track.head;
        if (!d.hasGeometry || number >= d.trackFormat.size()) return fail(EINVAL);
        if (d.badTracks.count(number)) return fail(EIO);
        formatTrack(d, number, d.geometry.sect);
        return 0;
      }
      case FDFLUSH:                       // empties the driver's buffer and drops clean cached blocks; dirty ones stay
        if (!writer) return fail(EPERM);  // the driver asks write access of this request, as of a format
        d.bufferedTrack = -1;
        dropClean(d, 0, ~std::uint64_t{0});
        return 0;
      default: return fail(ENOTTY);
    }
  }
  static void formatTrack(Device& d, unsigned number, unsigned sect) {
    d.trackFormat[number] = sect;
    const std::uint64_t bytes = std::uint64_t{sect} * kSector;
    std::fill(d.data.begin() + static_cast<std::ptrdiff_t>(number * bytes),
              d.data.begin() + static_cast<std::ptrdiff_t>((number + 1) * bytes), 0xF6);
    if (static_cast<int>(number) == d.bufferedTrack) d.bufferedTrack = -1;
  }

  // A UFI drive checks FORMAT UNIT as its command set defines it and formats
  // the one track asked for, reads with READ(10) (from its track buffer
  // unless FUA asks for the medium) and answers TEST UNIT READY; anything
  // else, and every failure, it answers with CHECK CONDITION and sense data.
  int ufiCommand(Device& d, sg_io_hdr_t& io) {
    if (io.interface_id != 'S' || !io.cmdp || io.cmd_len < 1) return fail(EINVAL);
    UfiCommand recorded;
    recorded.command.assign(io.cmdp, io.cmdp + io.cmd_len);
    if (io.dxfer_direction == SG_DXFER_TO_DEV && io.dxferp)
      recorded.parameters.assign(static_cast<unsigned char*>(io.dxferp),
                                 static_cast<unsigned char*>(io.dxferp) + io.dxfer_len);
    d.ufiCommands.push_back(recorded);
    if (d.ufiGone) return fail(ENODEV);
    io.status = io.masked_status = io.host_status = io.driver_status = 0;
    io.sb_len_wr = 0;
    io.resid = 0;
    io.info = SG_INFO_OK;
    if (!d.ufi) return 0;  // like qemu's USB disk: success, nothing changes
    const std::vector<unsigned char>& c = recorded.command;
    const std::vector<unsigned char>& p = recorded.parameters;
    if (d.ufiUnitAttentions > 0) {
      --d.ufiUnitAttentions;
      return checkCondition(io, 0x6, d.ufiAttentionAsc, 0x00, nullptr);  // 28h: NOT READY TO READY CHANGE
    }
    if (d.noDisk) return checkCondition(io, 0x2, 0x3A, 0x00, nullptr);  // MEDIUM NOT PRESENT
    switch (c[0]) {
      case 0x00: return 0;  // TEST UNIT READY
      case 0x28: {          // READ(10)
        if (c.size() < 10 || io.dxfer_direction != SG_DXFER_FROM_DEV) return checkCondition(io, 0x5, 0x24, 0, nullptr);
        const std::uint32_t lba =
            std::uint32_t{c[2]} << 24 | std::uint32_t{c[3]} << 16 | std::uint32_t{c[4]} << 8 | c[5];
        const std::size_t blocks = std::size_t{c[7]} << 8 | c[8];
        const bool fua = (c[1] & 0x08) != 0;
        if (lba + blocks > kDisk / kSector || io.dxfer_len != blocks * kSector)
          return checkCondition(io, 0x5, 0x21, 0, nullptr);  // LOGICAL BLOCK ADDRESS OUT OF RANGE
        for (std::uint32_t b = lba; b < lba + blocks; ++b)
          if (d.trackFormat[b / 18] != 18) return checkCondition(io, 0x3, 0x11, 0x00, &b);  // UNRECOVERED READ ERROR
        d.requests.push_back(Request{false, std::uint64_t{lba} * kSector, blocks * kSector, true, true});
        auto* out = static_cast<unsigned char*>(io.dxferp);
        const std::size_t moved = blocks * kSector - std::min<std::size_t>(d.ufiShortBy, blocks * kSector);
        for (std::size_t i = 0; i < moved; ++i) {
          const std::uint64_t at = std::uint64_t{lba} * kSector + i;
          const bool buffered = !fua && d.ufiTrackBuffer && static_cast<int>(at / kTrack) == d.bufferedTrack;
          out[i] = buffered ? d.trackBuffer[at % kTrack] : d.data[at];
        }
        io.resid = static_cast<int>(blocks * kSector - moved);
        return 0;
      }
      case 0x04: break;
      default: return checkCondition(io, 0x5, 0x20, 0, nullptr);  // INVALID COMMAND OPERATION CODE
    }
    const bool right = c.size() == 12 && c[0] == 0x04 && c[1] == 0x17 && c[2] < 80 && c[7] == 0 && c[8] == 12 &&
                       p.size() == 12 && p[0] == 0 && (p[1] & 0xFE) == 0xB0 && p[2] == 0 && p[3] == 8 && p[4] == 0 &&
                       p[5] == 0 && p[6] == 0x0B && p[7] == 0x40 && p[8] == 0 && p[9] == 0 && p[10] == 0x02 &&
                       p[11] == 0;
    if (!right) return checkCondition(io, 0x5, 0x26, 0x00, nullptr);  // INVALID FIELD IN PARAMETER LIST
    if (d.writeProtected) return checkCondition(io, 0x7, 0x27, 0x00, nullptr);
    const std::uint32_t track = c[2] * 2u + (p[1] & 1u);
    if (d.ufiFormatFails || d.badTracks.count(track)) {
      const std::uint32_t block = track * 18;
      return checkCondition(io, 0x3, 0x31, 0x01, &block);  // FORMAT COMMAND FAILED
    }
    formatTrack(d, track, 18);
    return 0;
  }
  // CHECK CONDITION with fixed-format sense data, as the kernel hands it on.
  static int checkCondition(sg_io_hdr_t& io, unsigned char key, unsigned char asc, unsigned char ascq,
                            const std::uint32_t* block) {
    unsigned char sense[18] = {0x70, 0, key};
    if (block) {
      sense[0] |= 0x80;  // the information field holds the failing block
      sense[3] = static_cast<unsigned char>(*block >> 24);
      sense[4] = static_cast<unsigned char>(*block >> 16);
      sense[5] = static_cast<unsigned char>(*block >> 8);
      sense[6] = static_cast<unsigned char>(*block);
    }
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    io.status = 0x02;  // CHECK CONDITION
    io.masked_status = 0x01;
    io.driver_status = 0x08;  // sense data follows
    io.info = SG_INFO_CHECK;
    io.resid = static_cast<int>(io.dxfer_len);
    if (io.sbp && io.mx_sb_len) {
      io.sb_len_wr = std::min<unsigned char>(io.mx_sb_len, sizeof sense);
      std::memcpy(io.sbp, sense, io.sb_len_wr);
    }
    return 0;
  }

  LinuxSyscalls previous_;
  std::deque<Device> devices_;  // references stay valid as devices are added
  std::map<int, File> open_;
  std::set<dev_t> mounted_;
  int nextFd_ = kFirstFd;
};
