// The drive catalogue on Linux: the letters as the drive map resolves them,
// and image files by their paths, each described by the drive check.
#include "platform/catalogue/drive_catalogue.h"

#include "platform/linux/drive_map.h"

std::vector<DriveEntry> catalogue_list() { return {linux_describedrive(0), linux_describedrive(1)}; }

DriveEntry catalogue_describe(const std::string& id) {
  const int drive = catalogue_driveof(id);
  if (drive >= 0) return linux_describedrive(drive);
  DrivePath where;
  if (!linux_targetpath(id, &where)) {
    DriveEntry none;
    none.id = id;
    none.label = id;
    return none;
  }
  return linux_describepath(where);
}
