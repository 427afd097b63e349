// Windows: the drive letters A: and B:, described for the drive list and
// checked before a job.
#include "platform/win32/windows/floppy_drive.h"

#include <windows.h>
#include <winioctl.h>

#include "support/disk_geometry.h"

namespace {
constexpr std::uint64_t kDiskBytes = kFloppy1440.diskBytes();

void refuse(DriveEntry& target, std::string words, std::string cause) {
  target.refusal = std::move(words);
  target.cause = std::move(cause);
}

// A device control that hands back a block, or false with the system's error.
template <typename Answer>
bool ask(HANDLE volume, DWORD code, Answer* answer, DWORD size = sizeof(Answer)) {
  DWORD returned = 0;
  return DeviceIoControl(volume, code, nullptr, 0, answer, size, &returned, nullptr) != 0;
}

// The drive has not answered at all (a driver that does not know the
// request), as against a clear answer such as "no disk".
bool noAnswer(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_INVALID_HANDLE;
}

bool is1440(const DISK_GEOMETRY& g) {
  return g.MediaType == F3_1Pt44_512 ||
         (g.MediaType == RemovableMedia && g.Cylinders.QuadPart == kFloppy1440.cylinders &&
          g.TracksPerCylinder == kFloppy1440.heads && g.SectorsPerTrack == kFloppy1440.sectorsPerTrack &&
          g.BytesPerSector == kFloppy1440.sectorSize);
}

// The media types of floppy disks, 8-inch to 3.5-inch; not the unknown,
// removable or fixed kinds.
bool floppyKind(MEDIA_TYPE type) {
  return type != Unknown && type != RemovableMedia && type != FixedMedia && type <= F3_32M_512;
}

std::uint64_t bytesOf(const DISK_GEOMETRY& g) {
  return static_cast<std::uint64_t>(g.Cylinders.QuadPart) * g.TracksPerCylinder * g.SectorsPerTrack * g.BytesPerSector;
}

// The disk: its kind and size, or why it cannot be written.
void checkMedium(HANDLE volume, DriveEntry& target, const std::string& letter) {
  // What the drive can take at all: a drive for other disks only is named
  // before its disk is asked about.
  DISK_GEOMETRY kinds[16] = {};
  DWORD returned = 0;
  if (DeviceIoControl(volume, IOCTL_DISK_GET_MEDIA_TYPES, nullptr, 0, kinds, sizeof kinds, &returned, nullptr)) {
    // Only a list of floppy kinds says what the drive takes; an entry of an
    // unknown kind (what a driver without floppies answers) says nothing.
    bool floppyKinds = false, takes1440 = false;
    for (DWORD i = 0; i < returned / sizeof(DISK_GEOMETRY) && i < 16; ++i) {
      floppyKinds = floppyKinds || floppyKind(kinds[i].MediaType);
      takes1440 = takes1440 || kinds[i].MediaType == F3_1Pt44_512;
    }
    if (floppyKinds && !takes1440) return refuse(target, "not a 1.44 MB drive", letter + " cannot take a 1.44 MB disk");
  }
  DISK_GEOMETRY geometry = {};
  if (ask(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry)) {
    target.size = bytesOf(geometry);
    if (!is1440(geometry))
      return refuse(target, "not a 1.44 MB disk", "the disk in " + letter + " is not a 1.44 MB disk");
    return;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_READY || error == ERROR_NO_MEDIA_IN_DRIVE)
    return refuse(target, "no disk in the drive", "no disk in the drive (" + letter + ")");
  if (error == ERROR_UNRECOGNIZED_MEDIA)
    return refuse(target, "not a 1.44 MB disk", "the disk in " + letter + " is not a 1.44 MB disk");
  // A volume that tells no geometry is taken only by its length: exactly
  // that of a 1.44 MB disk (an image file behind the letter does this).
  LARGE_INTEGER length = {};
  GET_LENGTH_INFORMATION info = {};
  if (ask(volume, IOCTL_DISK_GET_LENGTH_INFO, &info))
    target.size = static_cast<std::uint64_t>(info.Length.QuadPart);
  else if (noAnswer(error) && GetFileSizeEx(volume, &length))
    target.size = static_cast<std::uint64_t>(length.QuadPart);
  if (target.size == kDiskBytes) return;
  if (target.size == 0) return refuse(target, "cannot be checked", letter + " does not say which disk it holds");
  return refuse(target, "not a 1.44 MB disk", "the disk in " + letter + " is not a 1.44 MB disk");
}
}  // namespace

DriveEntry win32_describedrive(int drive) {
  DriveEntry target;
  if (drive < 0 || drive > 1) return target;
  const std::string letter = std::string(1, static_cast<char>('A' + drive)) + ":";
  const std::string device = "\\\\.\\" + letter;
  // Access 0: asks the driver, reads and writes nothing, shuts nobody out.
  const HANDLE query =
      CreateFileA(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (query == INVALID_HANDLE_VALUE) return target;  // no such drive
  target.kind = DriveKind::kFloppyDrive;
  target.path = device;
  checkMedium(query, target, letter);
  if (target.refusal.empty()) {
    DWORD returned = 0;
    if (!DeviceIoControl(query, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
        GetLastError() == ERROR_WRITE_PROTECT)
      refuse(target, "write-protected", "the disk in " + letter + " is write-protected");
  }
  CloseHandle(query);
  if (!target.refusal.empty()) return target;
  // Another program's open files on the disk keep the volume from being
  // locked: the job could not have it either. Locked and let go at once.
  const HANDLE volume = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_WRITE_PROTECT)
      refuse(target, "write-protected", "the disk in " + letter + " is write-protected");
    else if (error == ERROR_ACCESS_DENIED)
      refuse(target, "no permission", "no permission to write " + letter + ": run setup.exe as an administrator");
    else if (error == ERROR_SHARING_VIOLATION)
      refuse(target, "in use by another program", letter + " is in use by another program");
    return target;
  }
  DWORD returned = 0;
  if (DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr))
    DeviceIoControl(volume, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
  else
    refuse(target, "in use by another program", letter + " is in use by another program");
  CloseHandle(volume);
  return target;
}
