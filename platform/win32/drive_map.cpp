#include "platform/win32/drive_map.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/win32/syscalls.h"

namespace {

constexpr const char* kOverride[2] = {"TARNWELL_DRIVE_A", "TARNWELL_DRIVE_B"};
constexpr const char* kFloppyDriver[2] = {"/dev/fd0", "/dev/fd1"};
constexpr const char* kFloppySectors = "2880";  // 1,474,560 bytes in 512-byte units, as sysfs counts
constexpr std::uint64_t kFloppyBytes = 1474560;
constexpr unsigned kFloppyMajor = 2;

std::string firstLine(std::string text) {
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  return text;
}

bool isBlockDevice(const std::string& path) {
  struct stat info;
  return win32_syscalls().stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

// Removable block devices of floppy size, by kernel name, floppy-driver ones left out.
std::vector<std::string> usbFloppies() {
  Win32Syscalls& sys = win32_syscalls();
  std::vector<std::string> names = sys.listdir("/sys/block");
  std::sort(names.begin(), names.end());
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name.compare(0, 2, "fd") == 0) continue;
    std::string removable, size;
    if (!sys.readtext("/sys/block/" + name + "/removable", &removable) || firstLine(removable) != "1") continue;
    if (!sys.readtext("/sys/block/" + name + "/size", &size) || firstLine(size) != kFloppySectors) continue;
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

namespace {

std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string notFloppySize(std::uint64_t bytes) { return "not a 1.44 MB disk (" + withThousands(bytes) + " bytes)"; }

}  // namespace

DriveTarget win32_describedrive(int drive) {
  DrivePath where;
  if (!win32_drivepath(drive, &where)) return DriveTarget{};
  Win32Syscalls& sys = win32_syscalls();
  DriveTarget target;
  target.path = where.path;
  struct stat info;
  if (sys.stat(where.path.c_str(), &info) != 0) {
    target.kind = DriveKind::ImageFile;
    if (!(errno == ENOENT && where.named)) target.refusal = "not found";
    return target;  // a missing image the user named is made blank when written
  }
  if (S_ISREG(info.st_mode)) {
    target.kind = DriveKind::ImageFile;
    target.size = static_cast<std::uint64_t>(info.st_size);
    if (target.size != kFloppyBytes) target.refusal = notFloppySize(target.size);
    return target;
  }
  if (!S_ISBLK(info.st_mode)) {
    target.kind = DriveKind::ImageFile;
    target.refusal = "not a disk or an image file";
    return target;
  }
  const std::string sysfs = "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                            std::to_string(minor(info.st_rdev));
  std::string text;
  if (sys.readtext(sysfs + "/size", &text)) target.size = std::strtoull(text.c_str(), nullptr, 10) * 512;
  if (major(info.st_rdev) == kFloppyMajor) {
    target.kind = DriveKind::FloppyDrive;  // its size is known only once a disk has been read
    return target;
  }
  const bool removable = sys.readtext(sysfs + "/removable", &text) && firstLine(text) == "1";
  const bool partition = sys.readtext(sysfs + "/partition", &text);
  target.kind = removable && !partition ? DriveKind::UsbFloppy : DriveKind::OtherBlockDevice;
  if (partition) target.refusal = "a partition";
  else if (!removable) target.refusal = "not a removable disk";
  else if (target.size != kFloppyBytes) target.refusal = notFloppySize(target.size);
  return target;
}
