#include "platform/linux/drive_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/linux/drive_check.h"
#include "platform/linux/flux_find.h"
#include "platform/linux/syscalls.h"
#include "platform/linux/sysfs_text.h"
#include "support/disk_geometry.h"

namespace {

constexpr const char* kOverride[2] = {"TARNWELL_DRIVE_A", "TARNWELL_DRIVE_B"};
constexpr const char* kFloppyDriver[2] = {"/dev/fd0", "/dev/fd1"};

// The size a USB floppy drive's sysfs entry gives for a 1.44 MB disk.
std::string floppySizeInSysfs() { return std::to_string(kFloppy1440.diskBytes() / sysfs::kSizeUnit); }

bool isBlockDevice(const std::string& path) {
  struct stat info;
  return linux_syscalls().stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

// Removable block devices of floppy size, by kernel name, floppy-driver ones left out.
std::vector<std::string> usbFloppies() {
  LinuxSyscalls& sys = linux_syscalls();
  std::vector<std::string> names = sys.listDir("/sys/block");
  std::sort(names.begin(), names.end());
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name.compare(0, 2, "fd") == 0) continue;
    std::string removable, size;
    if (!sysfs::readFirstLine("/sys/block/" + name + "/removable", &removable) || removable != "1") continue;
    if (!sysfs::readFirstLine("/sys/block/" + name + "/size", &size) || size != floppySizeInSysfs()) continue;
    found.push_back("/dev/" + name);
  }
  return found;
}

// The floppy driver's own device of the letter.
std::vector<std::string> controllerDrive(int drive) {
  if (isBlockDevice(kFloppyDriver[drive])) return {kFloppyDriver[drive]};
  return {};
}
std::vector<std::string> usbFloppyDrives(int) { return usbFloppies(); }
std::vector<std::string> fluxAdapterDrives(int) { return linux_findfluxadapters(); }

// What the letters may stand for, kind by kind, in the order they take them:
// the floppy controller's drive, then USB floppy drives, then the drives on
// flux adapters (flux_find.h). A new kind of drive
// adds its finder here.
using Finder = std::vector<std::string> (*)(int drive);
constexpr Finder kFinders[] = {controllerDrive, usbFloppyDrives, fluxAdapterDrives};

}  // namespace

bool linux_drivepath(int drive, DrivePath* out) {
  if (drive < 0 || drive > 1) return false;
  LinuxSyscalls& sys = linux_syscalls();
  const char* named = sys.getenv(kOverride[drive]);
  if (named && *named) {
    *out = DrivePath{named, true};
    return true;
  }
  // The finders' devices in order (kFinders). B: takes the first that is not the device A: stands for: one
  // device never gets two letters (A: may name a USB floppy or fd1 itself).
  std::vector<std::string> candidates;
  for (const Finder find : kFinders)
    for (const std::string& path : find(drive)) candidates.push_back(path);
  DrivePath a;
  struct stat aInfo = {};
  const bool aIsDevice = drive == 1 && linux_drivepath(0, &a) && sys.stat(a.path.c_str(), &aInfo) == 0 &&
                         (S_ISBLK(aInfo.st_mode) || S_ISCHR(aInfo.st_mode));
  for (const std::string& path : candidates) {
    struct stat info = {};
    // A block device or an adapter's tty, by its device number.
    if (aIsDevice && sys.stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == (aInfo.st_mode & S_IFMT) &&
        (info.st_rdev == aInfo.st_rdev ||
         (S_ISBLK(info.st_mode) && linux_samefloppydrive(info.st_rdev, aInfo.st_rdev))))
      continue;
    *out = DrivePath{path, false};
    return true;
  }
  return false;
}

DriveEntry linux_describedrive(int drive) {
  DriveEntry entry;
  DrivePath where;
  if (linux_drivepath(drive, &where)) entry = linux_describepath(where);
  entry.id = catalogue_letterid(drive);
  entry.label = std::string(1, static_cast<char>('A' + drive)) + ":";
  entry.drive = drive;
  return entry;
}

DriveEntry linux_describepath(const DrivePath& where) {
  const CheckedDrive checked = linux_checkdrive(where);
  DriveEntry entry{checked.kind, checked.path, checked.size, checked.refusal, checked.vendor, checked.model};
  entry.cause = checked.cause;
  entry.missing = checked.missing;
  entry.link = checked.link;
  entry.id = where.path;
  entry.label = where.path;
  return entry;
}

bool linux_targetpath(const std::string& id, DrivePath* out) {
  const int drive = catalogue_driveof(id);
  if (drive >= 0) return linux_drivepath(drive, out);
  if (id.empty() || id.compare(0, 4, "\\\\.\\") == 0) return false;  // another device of the system's names
  *out = DrivePath{id, true};
  return true;
}
