#include "platform/win32/drive_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/win32/drive_check.h"
#include "platform/win32/syscalls.h"
#include "platform/win32/sysfs_text.h"
#include "support/disk_geometry.h"

namespace {

constexpr const char* kOverride[2] = {"TARNWELL_DRIVE_A", "TARNWELL_DRIVE_B"};
constexpr const char* kFloppyDriver[2] = {"/dev/fd0", "/dev/fd1"};

// The size a USB floppy drive's sysfs entry gives for a 1.44 MB disk.
std::string floppySizeInSysfs() { return std::to_string(kFloppy1440.diskBytes() / sysfs::kSizeUnit); }

bool isBlockDevice(const std::string& path) {
  struct stat info;
  return win32_syscalls().stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

// Removable block devices of floppy size, by kernel name, floppy-driver ones left out.
std::vector<std::string> usbFloppies() {
  Win32Syscalls& sys = win32_syscalls();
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

}  // namespace

bool win32_drivepath(int drive, DrivePath* out) {
  if (drive < 0 || drive > 1) return false;
  Win32Syscalls& sys = win32_syscalls();
  const char* named = sys.getenv(kOverride[drive]);
  if (named && *named) {
    *out = DrivePath{named, true};
    return true;
  }
  if (isBlockDevice(kFloppyDriver[drive])) {
    *out = DrivePath{kFloppyDriver[drive], false};
    return true;
  }
  // Letters without a floppy-driver device share out the USB floppies in order.
  std::size_t index = 0;
  if (drive == 1 && !isBlockDevice(kFloppyDriver[0]) && !(sys.getenv(kOverride[0]) && *sys.getenv(kOverride[0])))
    index = 1;
  const std::vector<std::string> usb = usbFloppies();
  if (index >= usb.size()) return false;
  *out = DrivePath{usb[index], false};
  return true;
}

DriveTarget win32_describedrive(int drive) {
  DrivePath where;
  if (!win32_drivepath(drive, &where)) return DriveTarget{};
  return win32_describepath(where);
}

DriveTarget win32_describepath(const DrivePath& where) {
  const CheckedDrive checked = win32_checkdrive(where);
  DriveTarget target{checked.kind, checked.path, checked.size, checked.refusal, checked.vendor, checked.model};
  target.cause = checked.cause;
  target.missing = checked.missing;
  return target;
}
