// Where the floppy drives A: and B: are on this machine: the Linux side of
// the drive catalogue (drive_catalogue.cpp).
//
// TARNWELL_DRIVE_A / TARNWELL_DRIVE_B name a device or an image file for a
// drive (an image file that does not exist yet is created blank when the drive
// is opened for writing). Otherwise A: is /dev/fd0 and B: /dev/fd1 when the
// floppy driver provides them; a letter without its floppy-driver device takes
// the next removable block device of exactly 1,474,560 bytes (a USB floppy
// drive), in the order of the kernel's device names. Each kind of drive the
// map finds has its finder in drive_map.cpp (kFinders), in the order the
// letters take them.
#pragma once

#include <string>

#include "platform/catalogue/drive_catalogue.h"

// drive 0 is A:, 1 is B:. False when the machine has no such drive.
bool linux_drivepath(int drive, DrivePath* out);

// What drive 0 (A:) or 1 (B:) stands for on this machine. Opens nothing for writing.
DriveEntry linux_describedrive(int drive);
// The same for a target named by its path (an image file given on the
// command line): the same checks as a letter that stands for it.
DriveEntry linux_describepath(const DrivePath& where);

// Where a catalogue id points: a letter's id through the map, any other name
// but another "\\.\" device as the path of a target the user named. False
// when it points nowhere.
bool linux_targetpath(const std::string& id, DrivePath* out);
