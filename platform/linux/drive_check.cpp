#include "platform/linux/drive_check.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/loop.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/device_grant.h"
#include "platform/linux/errno_text.h"
#include "platform/linux/flux_find.h"
#include "platform/linux/syscalls.h"
#include "platform/linux/sysfs_text.h"
#include "support/disk_geometry.h"
#include "support/thousands.h"

namespace {

constexpr unsigned kFloppyMajor = 2;
// Floppy-driver minors: bits 2 to 6 select a fixed format; 0 autodetects and
// 7 is the 3.5-inch 1.44 MB format. Other fixed formats are other media.
constexpr unsigned kAutodetect = 0, kFormat1440 = 7;

std::string deviceId(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

std::string notFloppySize(std::uint64_t bytes) { return "not a 1.44 MB disk (" + groupThousands(bytes) + " bytes)"; }

void refuseSize(CheckedDrive& target) {
  target.refuse(EMEDIUMTYPE, notFloppySize(target.size),
                target.path + " holds " + groupThousands(target.size) + " bytes, a 1.44 MB disk holds " +
                    groupThousands(kFloppy1440.diskBytes()));
}

unsigned floppyDrive(dev_t device) { return (minor(device) & 3) | ((minor(device) & 0x80) >> 5); }

// The sysfs folder of a block device, and what it says.
struct SysfsDevice {
  std::string folder;
  explicit SysfsDevice(dev_t device) : folder("/sys/dev/block/" + deviceId(device)) {}
  bool has(const std::string& name) const {
    std::string ignored;
    return linux_syscalls().readText(folder + "/" + name, &ignored);
  }
  std::string line(const std::string& name) const {
    std::string text;
    return sysfs::readFirstLine(folder + "/" + name, &text) ? text : std::string();
  }
  std::uint64_t bytes() const { return std::strtoull(line("size").c_str(), nullptr, 10) * sysfs::kSizeUnit; }
  // A text the device reports of itself, such as the SCSI vendor and model:
  // padded with blanks, and made by the device, so anything unprintable is
  // shown as '?'.
  std::string reported(const std::string& name) const {
    std::string text = line("device/" + name);
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
  // Another driver (device mapper, md, ...) built on this device.
  bool held() const { return !linux_syscalls().listDir(folder + "/holders").empty(); }
  // A USB interface of the mass-storage class with the UFI subclass (04)
  // somewhere above the disk: device -> SCSI target -> host -> interface.
  bool ufi() const {
    std::string up = folder + "/device";
    for (int level = 0; level < 4; ++level, up += "/..") {
      std::string kind, subclass;
      if (sysfs::readFirstLine(up + "/bInterfaceClass", &kind))
        return kind == "08" && sysfs::readFirstLine(up + "/bInterfaceSubClass", &subclass) && subclass == "04";
    }
    return false;
  }
};

// Each mounted block device, as "major:minor" of the mount table.
template <typename Visit>
bool forEachMountedDevice(Visit visit) {
  std::string table;
  if (!linux_syscalls().readText("/proc/self/mountinfo", &table)) return false;
  sysfs::anyLine(table, [&](const std::string& line) {
    // Fields: mount id, parent id, major:minor, ...
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
    if (third == std::string::npos) return false;
    const std::string id = line.substr(second + 1, third - second - 1);
    const std::size_t colon = id.find(':');
    if (colon == std::string::npos || id.compare(0, 2, "0:") == 0) return false;  // no block device behind it
    visit(id, makedev(std::strtoul(id.c_str(), nullptr, 10), std::strtoul(id.c_str() + colon + 1, nullptr, 10)));
    return false;
  });
  return true;
}

// True when the device, a partition of it or (for the floppy driver) the
// same drive under another format minor is mounted; also when the mount table
// cannot be read, since nothing then shows the device is free.
bool mounted(dev_t device) {
  const std::string want = deviceId(device);
  bool found = false;
  const bool read = forEachMountedDevice([&](const std::string& id, dev_t mountedDevice) {
    if (mountedDevice == device || (major(device) == kFloppyMajor && linux_samefloppydrive(mountedDevice, device))) {
      found = true;
      return;
    }
    std::string parent;
    if (linux_syscalls().readText("/sys/dev/block/" + id + "/partition", &parent) &&
        sysfs::readFirstLine("/sys/dev/block/" + id + "/../dev", &parent) && parent == want)
      found = true;
  });
  return found || !read;
}

// A device number as the loop driver reports it (the kernel's 64-bit
// encoding: minor bits 0-7 and 20-..., major bits 8-19).
dev_t fromLoopEncoding(std::uint64_t value) {
  return makedev(static_cast<unsigned>((value & 0xFFF00u) >> 8),
                 static_cast<unsigned>((value & 0xFFu) | ((value >> 12) & 0xFFF00u)));
}

// Whether what a loop device reads and writes (a file, by device and inode,
// or a block device, by its number) is the target, or for a device, a
// partition or another format minor of it.
bool backs(const struct stat& target, bool file, dev_t device, ino_t inode, dev_t rdev) {
  if (S_ISREG(target.st_mode)) return file && device == target.st_dev && inode == target.st_ino;
  if (file) return false;
  if (rdev == target.st_rdev || linux_samefloppydrive(rdev, target.st_rdev)) return true;
  std::string parent;
  const std::string id = deviceId(rdev);
  return linux_syscalls().readText("/sys/dev/block/" + id + "/partition", &parent) &&
         sysfs::readFirstLine("/sys/dev/block/" + id + "/../dev", &parent) && parent == deviceId(target.st_rdev);
}

// The loop driver's own word on what a loop device is bound to; false when
// the loop device cannot be asked (no node for it, or no access to it).
bool askLoop(const std::string& name, const struct stat& target, bool* found, bool* readOnly) {
  LinuxSyscalls& sys = linux_syscalls();
  std::string number;
  if (!sysfs::readFirstLine("/sys/block/" + name + "/dev", &number)) return false;
  const int fd = sys.open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return false;
  struct stat node;
  loop_info64 status{};
  const bool asked = sys.fstat(fd, &node) == 0 && S_ISBLK(node.st_mode) && deviceId(node.st_rdev) == number &&
                     sys.ioctl(fd, LOOP_GET_STATUS64, &status) == 0;
  sys.close(fd);
  if (!asked) return false;
  // A block device behind the loop has a device number of its own.
  const dev_t rdev = fromLoopEncoding(status.lo_rdevice);
  *found = backs(target, rdev == 0, fromLoopEncoding(status.lo_device), static_cast<ino_t>(status.lo_inode), rdev);
  *readOnly = (status.lo_flags & LO_FLAGS_READ_ONLY) != 0;
  return true;
}

// A loop device reading or writing this file or device behind our back. The
// loop driver is asked by device and inode: the name sysfs gives is the one
// the loop was set up with, which may be gone (a removed hard link) or name
// something else here (set up in another mount namespace). Where the loop
// device cannot be asked, that name is all there is. writersOnly leaves out
// a loop the driver says is bound read-only.
std::string loopBackedBy(const struct stat& target, bool writersOnly) {
  LinuxSyscalls& sys = linux_syscalls();
  for (const std::string& name : sys.listDir("/sys/block")) {
    if (name.compare(0, 4, "loop") != 0) continue;
    std::string backing;
    if (!sysfs::readFirstLine("/sys/block/" + name + "/loop/backing_file", &backing)) continue;  // not bound
    bool found = false, readOnly = false;
    if (askLoop(name, target, &found, &readOnly)) {
      if (found && !(writersOnly && readOnly)) return name;
      continue;
    }
    const std::string deleted = " (deleted)";
    if (backing.size() > deleted.size() &&
        backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0)
      backing.erase(backing.size() - deleted.size());
    struct stat info;
    if (sys.stat(backing.c_str(), &info) == 0 &&
        backs(target, S_ISREG(info.st_mode), info.st_dev, info.st_ino, S_ISBLK(info.st_mode) ? info.st_rdev : 0))
      return name;
  }
  return std::string();
}

// Whether the kernel's list of file locks names this file: an flock or a
// record lock of any program (mtools and the block-device locking convention
// of systemd hold a disk with flock). Read from the list, so that a device is
// not opened just to be listed. An unreadable list names nothing: opening for
// writing takes the locks itself and fails on any other program's.
// writersOnly counts only write locks (an exclusive flock is one).
bool lockListed(const struct stat& file, bool writersOnly) {
  std::string table;
  if (!linux_syscalls().readText("/proc/locks", &table)) return false;
  return sysfs::anyLine(table, [&](const std::string& line) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:11:1234 0 EOF"; waiters are marked "->".
    char id[16], kind[16], mode[16], access[16], pid[16];
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (line.find("->") != std::string::npos || std::sscanf(line.c_str(), "%15s %15s %15s %15s %15s %x:%x:%llu", id,
                                                            kind, mode, access, pid, &major, &minor, &inode) != 8)
      return false;
    if (writersOnly && std::string(access) != "WRITE") return false;
    return makedev(major, minor) == file.st_dev && inode == file.st_ino;
  });
}

// Whether another open file holds a lock that writing would need: an flock,
// or a POSIX or open-file-description lock anywhere in the file (qemu holds
// its images with the latter). An image file is asked by taking the lock for
// a moment; a device by the kernel's list (above). Our probes are released
// at once. A reader is kept only from writers: a shared flock and read
// locks of other readers do not count, a writer's claim on a device does.
bool lockedElsewhere(const CheckedDrive& target, CheckPurpose purpose) {
  const bool reading = purpose == CheckPurpose::kRead;
  LinuxSyscalls& sys = linux_syscalls();
  if (S_ISBLK(target.info.st_mode)) {
    if (lockListed(target.info, reading)) return true;
    if (!reading) return false;
    // A writer holds the device with O_EXCL, as this program does.
    const int claim = target.reopen(O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (claim >= 0) sys.close(claim);
    return claim < 0 && errno == EBUSY;
  }
  const int fd = target.reopen(O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;  // unreadable: opening will say why
  bool locked = false;
  struct flock probe {};
  probe.l_type = reading ? F_RDLCK : F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (sys.fcntlLock(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) locked = true;
  if (!locked) {
    if (sys.flock(fd, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0)
      sys.flock(fd, LOCK_UN);
    else if (errno == EWOULDBLOCK)
      locked = true;
  }
  sys.close(fd);
  return locked;
}

// What every kind of target is refused for alike.
void checkInUse(CheckedDrive& target, CheckPurpose purpose) {
  const std::string loop = loopBackedBy(target.info, purpose == CheckPurpose::kRead);
  if (!loop.empty())
    return target.refuse(EBUSY, "in use by /dev/" + loop,
                         target.path + " is in use by the loop device /dev/" + loop + " (see losetup -l)");
  if (lockedElsewhere(target, purpose)) return target.refuse(EBUSY, "in use by another program");
}

void checkImageFile(CheckedDrive& target, CheckPurpose purpose) {
  target.kind = DriveKind::kImageFile;
  target.size = static_cast<std::uint64_t>(target.info.st_size);
  if (target.size != kFloppy1440.diskBytes()) return refuseSize(target);
  checkInUse(target, purpose);
}

void checkFloppyDriver(CheckedDrive& target, CheckPurpose purpose) {
  target.kind = DriveKind::kFloppyDrive;
  const dev_t device = target.info.st_rdev;
  // sysfs knows the size only once a disk has been read; 0 means unknown.
  target.size = SysfsDevice(device).bytes();
  const unsigned format = (minor(device) >> 2) & 0x1F;
  if (format != kAutodetect && format != kFormat1440) return target.refuse(EMEDIUMTYPE, "set to another disk format");
  if (mounted(device)) return target.refuse(EBUSY, "mounted");
  if (SysfsDevice(makedev(kFloppyMajor, minor(device) & 0x83)).held()) return target.refuse(EBUSY, "in use");
  checkInUse(target, purpose);
}

void checkOtherBlockDevice(CheckedDrive& target, CheckPurpose purpose) {
  const SysfsDevice sysfs(target.info.st_rdev);
  target.size = sysfs.bytes();
  const bool partition = sysfs.has("partition");
  const bool removable = sysfs.line("removable") == "1";
  target.kind = removable && !partition ? DriveKind::kUsbFloppy : DriveKind::kOtherBlockDevice;
  target.vendor = sysfs.reported("vendor");
  target.model = sysfs.reported("model");
  if (partition) return target.refuse(EACCES, "a partition, not a whole disk");
  if (!removable) return target.refuse(EACCES, "not a removable disk");
  // A removable drive tells its size only while a disk is in it.
  if (target.size == 0)
    return target.refuse(ENOMEDIUM, "no disk in the drive", "no disk in the drive (" + target.path + ")");
  if (target.size != kFloppy1440.diskBytes()) return refuseSize(target);
  if (mounted(target.info.st_rdev)) return target.refuse(EBUSY, "mounted");
  if (sysfs.held()) return target.refuse(EBUSY, "in use");
  target.ufi = sysfs.ufi();
  checkInUse(target, purpose);
}

std::string groupName(gid_t group) {
  char buffer[4096];
  struct group entry, *found = nullptr;
  if (getgrgid_r(group, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return "with id " + std::to_string(group);
}

std::string userName(uid_t user) {
  char buffer[4096];
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return "the user with id " + std::to_string(user);
}

bool inGroup(gid_t group) {
  if (getegid() == group) return true;
  gid_t groups[256];
  const int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

// Who may write the target and what the user can do about it. A device (or
// a file) that its group may write names that group; else its owner.
std::string permissionCause(const std::string& path, const struct stat& info) {
  const std::string rights = "no permission to write " + path;
  if ((S_ISBLK(info.st_mode) || (info.st_mode & S_IWGRP)) && !inGroup(info.st_gid)) {
    const std::string group = groupName(info.st_gid);
    return rights + " (it belongs to group " + group +
           "): run setup.exe as root, for example with sudo, or ask to be added to group " + group;
  }
  if (info.st_uid != geteuid()) {
    const std::string owner = userName(info.st_uid);
    return rights + " (it belongs to " + owner + "): run setup.exe as " +
           (info.st_uid == 0 ? std::string("root, for example with sudo") : owner) + ", or choose a file you may write";
  }
  return path + " is read-only: allow writing (chmod u+w " + path + ") or choose another file";
}

// Whether this process may write the checked target: a test of the rights
// alone, on the checked file, which opens nothing and touches no medium.
void checkWriteAccess(CheckedDrive& target) {
  if (linux_syscalls().eaccess(("/proc/self/fd/" + std::to_string(target.pathFd)).c_str(), W_OK) == 0) return;
  const int why = errno;
  target.writeDenied = why == EROFS || why == EACCES || why == EPERM;
  if (why == EROFS)
    return target.refuse(EROFS, "read-only file system", linux_opencause(EROFS, target.path, &target.info));
  if (why != EACCES && why != EPERM) return;       // no answer: opening for writing will say why
  if (linux_devicegrantable(target.info)) return;  // opening asks the system for it (device_grant.h)
  const bool own = target.info.st_uid == geteuid() && !S_ISBLK(target.info.st_mode);
  target.refuse(EACCES, own ? "read-only" : "no permission", permissionCause(target.path, target.info));
}

// The folder a path's last name is in, as written ("." for a bare name).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The file system type the mount table gives for a device ("devtmpfs",
// "ext4"); empty when the table does not list it.
std::string mountedType(dev_t device) {
  std::string table, type;
  if (!linux_syscalls().readText("/proc/self/mountinfo", &table)) return type;
  const std::string want = deviceId(device);
  sysfs::anyLine(table, [&](const std::string& line) {
    // "36 25 0:5 / /dev rw,nosuid - devtmpfs udev rw": the third field, and the one after " - ".
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
    const std::size_t dash = line.find(" - ");
    if (third == std::string::npos || dash == std::string::npos) return false;
    if (line.compare(second + 1, third - second - 1, want) != 0) return false;
    const std::size_t from = dash + 3, end = line.find(' ', from);
    type = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
  });
  return type;
}

// The kernel's own file systems: their files are the kernel's (devices,
// processes, settings), and a file made there is no disk image, or hides a
// device that is yet to come (devtmpfs). Known by statfs's magic number or
// by the type in the mount table (devtmpfs reports the magic of tmpfs).
std::string kernelFileSystem(const std::string& folder, const struct stat& info) {
  static const struct {
    unsigned long magic;
    const char* name;
  } kMagics[] = {{0x9fa0, "proc"},           {0x62656572, "sysfs"},    {0x27e0eb, "cgroup"},
                 {0x63677270, "cgroup2"},    {0x64626720, "debugfs"},  {0x74726163, "tracefs"},
                 {0x73636673, "securityfs"}, {0x62656570, "configfs"}, {0x6165676c, "pstore"},
                 {0xcafe4a11, "bpf"},        {0xde5e81e4, "efivarfs"}, {0x65735543, "fusectl"},
                 {0x1cd1, "devpts"},         {0x19800202, "mqueue"},   {0x42494e4d, "binfmt_misc"},
                 {0xf97cff8c, "selinuxfs"},  {0x6e736673, "nsfs"},     {0x0187, "autofs"}};
  static const char* const kTypes[] = {"devtmpfs", "proc",       "sysfs",      "cgroup",      "cgroup2",   "debugfs",
                                       "tracefs",  "securityfs", "configfs",   "pstore",      "bpf",       "efivarfs",
                                       "fusectl",  "devpts",     "mqueue",     "binfmt_misc", "selinuxfs", "nsfs",
                                       "autofs",   "hugetlbfs",  "rpc_pipefs", "nfsd"};
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) == 0)
    for (const auto& known : kMagics)
      if (static_cast<unsigned long>(fs.f_type) == known.magic) return known.name;
  const std::string type = mountedType(info.st_dev);
  for (const char* known : kTypes)
    if (type == known) return type;
  return std::string();
}

// A named image file that is not there yet: made blank when written, so the
// folder it is to go in must exist, take a new file of this user and be an
// ordinary file system with room for the whole disk. Writing runs these
// same checks, so what a dry run says it would make, writing makes.
void checkNewImageFile(CheckedDrive& target) {
  LinuxSyscalls& sys = linux_syscalls();
  const std::string folder = folderOf(target.path);
  struct stat info;
  if (sys.stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return target.refuse(ENOENT, "folder not found", "the folder " + folder + " does not exist");
  const std::string kernel = kernelFileSystem(folder, info);
  if (kernel == "devtmpfs") {
    target.kind = DriveKind::kOtherBlockDevice;  // a device name: a drive that is not there
    return target.refuse(ENODEV, "no such device", "no such device: " + target.path + " (is the drive plugged in?)");
  }
  if (!kernel.empty())
    return target.refuse(EACCES, "no image file can be made there",
                         target.path + " cannot be made: " + folder + " is on the kernel's " + kernel +
                             " file system, which holds no image files");
  if (sys.eaccess(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    if (errno == EROFS) return target.refuse(EROFS, "read-only file system", folder + " is on a read-only file system");
    return target.refuse(
        EACCES, "no permission",
        "no permission to create " + target.path + " in the folder " + folder + ": choose a folder you may write");
  }
  struct statvfs room;
  if (statvfs(folder.c_str(), &room) == 0) {
    const std::uint64_t blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
    const std::uint64_t free = blocks * room.f_frsize;
    if (free < kFloppy1440.diskBytes())
      return target.refuse(ENOSPC, "no room",
                           "there is no room for " + target.path + " in " + folder + ": a 1.44 MB disk needs " +
                               groupThousands(kFloppy1440.diskBytes()) + " bytes, " + groupThousands(free) +
                               " are free");
  }
  target.missing = true;
}

// A named path that is a symbolic link: what it names is kept for the user,
// and a link in a sticky folder that anyone may write (/tmp) is followed
// only as the kernel's protected_symlinks rule follows one, whether or not
// that rule is on: when this user or the folder's owner made it. Another
// user's link there may point anywhere this process may write.
// False when the link is refused.
bool checkLink(CheckedDrive& target) {
  LinuxSyscalls& sys = linux_syscalls();
  const int fd = sys.open(target.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return true;  // the open that follows says why
  struct stat link;
  const bool isLink = sys.fstat(fd, &link) == 0 && S_ISLNK(link.st_mode);
  if (isLink) {
    char to[4096];
    const ssize_t n = readlinkat(fd, "", to, sizeof to - 1);
    target.link = n > 0 ? std::string(to, static_cast<std::size_t>(n)) : std::string("?");
  }
  sys.close(fd);
  if (!isLink) return true;
  struct stat folder;
  if (sys.stat(folderOf(target.path).c_str(), &folder) != 0) return true;
  const bool open = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!open || link.st_uid == folder.st_uid || link.st_uid == geteuid()) return true;
  target.kind = DriveKind::kImageFile;
  target.refuse(EACCES, "a symbolic link that another user made",
                target.path + " is a symbolic link that another user made");
  return false;
}

}  // namespace

std::string linux_opencause(int error, const std::string& path, const struct stat* info) {
  switch (error) {
    case EACCES:
    case EPERM: return info ? permissionCause(path, *info) : "no permission to write " + path;
    case EROFS:
      return info && S_ISBLK(info->st_mode) ? "the disk in " + path + " is write-protected"
                                            : path + " is on a read-only file system";
    case ENXIO:
    case ENOMEDIUM: return "no disk in the drive (" + path + ")";
    case EMEDIUMTYPE: return "the disk in " + path + " is not a 1.44 MB disk";
    case EBUSY: return path + " is in use by another program";
    default: return linux_errnocause(error, path);
  }
}

bool linux_samefloppydrive(dev_t a, dev_t b) {
  return major(a) == kFloppyMajor && major(b) == kFloppyMajor && floppyDrive(a) == floppyDrive(b);
}

CheckedDrive::~CheckedDrive() {
  if (pathFd >= 0) linux_syscalls().close(pathFd);
  if (grantedFd >= 0) linux_syscalls().close(grantedFd);
}

CheckedDrive::CheckedDrive(CheckedDrive&& other) noexcept { *this = std::move(other); }

CheckedDrive& CheckedDrive::operator=(CheckedDrive&& other) noexcept {
  if (this != &other) {
    if (pathFd >= 0) linux_syscalls().close(pathFd);
    if (grantedFd >= 0) linux_syscalls().close(grantedFd);
    kind = other.kind;
    path = std::move(other.path);
    size = other.size;
    missing = other.missing;
    ufi = other.ufi;
    vendor = std::move(other.vendor);
    model = std::move(other.model);
    link = std::move(other.link);
    error = other.error;
    refusal = std::move(other.refusal);
    cause = std::move(other.cause);
    writeDenied = other.writeDenied;
    pathFd = std::exchange(other.pathFd, -1);
    info = other.info;
    grantedFd = std::exchange(other.grantedFd, -1);
  }
  return *this;
}

void CheckedDrive::refuse(int why, std::string words, std::string sentence) {
  error = why;
  cause = sentence.empty() ? path + " is " + words : std::move(sentence);
  refusal = std::move(words);
}

int CheckedDrive::reopen(int flags) const {
  if (grantedFd >= 0) return fcntl(grantedFd, F_DUPFD_CLOEXEC, 0);
  if (pathFd < 0) {
    errno = EBADF;
    return -1;
  }
  return linux_syscalls().open(("/proc/self/fd/" + std::to_string(pathFd)).c_str(), flags & ~O_CREAT, 0);
}

CheckedDrive linux_checkdrive(const DrivePath& where, CheckPurpose purpose) {
  LinuxSyscalls& sys = linux_syscalls();
  CheckedDrive target;
  target.path = where.path;
  // Every check after the first open, and the open for writing, go through
  // /proc/self/fd and the mount table in /proc.
  struct stat proc;
  if (sys.stat("/proc/self/fd", &proc) != 0) {
    target.kind = DriveKind::kImageFile;
    target.refuse(ENOENT, "cannot be checked: /proc is not mounted",
                  "/proc is not mounted, and setup.exe needs it to check and open " + where.path);
    return target;
  }
  if (!checkLink(target)) return target;
  target.pathFd = sys.open(where.path.c_str(), O_PATH | O_CLOEXEC, 0);
  if (target.pathFd < 0) {
    const int why = errno;
    target.kind = DriveKind::kImageFile;
    if (why == ENOENT && !target.link.empty()) {
      // Never made through a link: what it names is another file's business.
      target.refuse(ENOENT, "a link to a missing file",
                    where.path + " is a symbolic link to " + target.link + ", which does not exist");
    } else if (why == ENOENT && where.named) {
      checkNewImageFile(target);
    } else if (why == ENOENT) {
      target.refuse(why, "not found", where.path + " does not exist");
    } else if (why == EACCES) {
      target.refuse(why, "no access",
                    "no permission to reach " + where.path + ": a folder on its way may not be entered");
    } else {
      target.refuse(why, "cannot be opened", linux_errnocause(why, where.path));
    }
    return target;
  }
  if (sys.fstat(target.pathFd, &target.info) != 0) {
    target.refuse(errno, "cannot be examined", linux_errnocause(errno, target.path));
    return target;
  }
  if (S_ISREG(target.info.st_mode)) {
    checkImageFile(target, purpose);
  } else if (S_ISBLK(target.info.st_mode)) {
    if (major(target.info.st_rdev) == kFloppyMajor)
      checkFloppyDriver(target, purpose);
    else
      checkOtherBlockDevice(target, purpose);
  } else if (S_ISCHR(target.info.st_mode) && linux_checkfluxadapter(target)) {
    // a drive on a flux adapter, or a tty refused as none
  } else {
    target.kind = S_ISDIR(target.info.st_mode) ? DriveKind::kFolder : DriveKind::kOtherFile;
    target.refuse(S_ISDIR(target.info.st_mode) ? EISDIR : EACCES,
                  S_ISDIR(target.info.st_mode) ? "a folder" : "not a disk or an image file");
  }
  if (target.accepted()) checkWriteAccess(target);
  return target;
}
