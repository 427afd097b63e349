// Windows: what the drive letters A: and B: hold, asked of the system's
// drivers without writing: whether there is such a drive, whether a disk is
// in it and of which kind (IOCTL_DISK_GET_MEDIA_TYPES, _GET_DRIVE_GEOMETRY),
// whether it may be written (IOCTL_DISK_IS_WRITABLE), and whether another
// program holds the volume (FSCTL_LOCK_VOLUME, taken and let go at once).
#pragma once

#include "platform/catalogue/drive_catalogue.h"

// drive 0 is A:, 1 is B:. kNone when the machine has no such drive;
// otherwise a floppy drive named by its volume ("\\.\A:"), with the disk's
// size when the drive could tell it, and the refusal in the words of the
// Linux drive check: "no disk in the drive", "write-protected", "not a 1.44
// MB disk", "in use by another program".
DriveEntry win32_describedrive(int drive);
