// The drive catalogue on Windows: the letters A: and B: as the system's drive
// controls describe them (floppy_drive.h), and image files by their paths
// under the image-file rules (image_file.h).
#include "platform/catalogue/drive_catalogue.h"
#include "platform/win32/windows/floppy_drive.h"
#include "platform/win32/windows/image_file.h"

namespace {
DriveEntry letterEntry(int drive) {
  DriveEntry entry = win32_describedrive(drive);
  entry.id = catalogue_letterid(drive);
  entry.label = std::string(1, static_cast<char>('A' + drive)) + ":";
  entry.drive = drive;
  return entry;
}
}  // namespace

std::vector<DriveEntry> catalogue_list() { return {letterEntry(0), letterEntry(1)}; }

DriveEntry catalogue_describe(const std::string& id) {
  const int drive = catalogue_driveof(id);
  if (drive >= 0) return letterEntry(drive);
  DriveEntry entry;
  if (!id.empty() && id.compare(0, 4, "\\\\.\\") != 0) entry = win32_describepath(DrivePath{id, true});
  entry.id = id;
  entry.label = id;
  return entry;
}
