// Where the floppy drives A: and B: are on this machine.
//
// TARNWELL_DRIVE_A / TARNWELL_DRIVE_B name a device or an image file for a
// drive (an image file that does not exist yet is created blank when the drive
// is opened for writing). Otherwise A: is /dev/fd0 and B: /dev/fd1 when the
// floppy driver provides them; a letter without its floppy-driver device takes
// the next removable block device of exactly 1,474,560 bytes (a USB floppy
// drive), in the order of the kernel's device names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct DrivePath {
  std::string path;
  bool named = false;  // named by the user: a missing file there becomes a blank image
};

// drive 0 is A:, 1 is B:. False when the machine has no such drive.
bool linux_drivepath(int drive, DrivePath* out);

// kFolder and kOtherFile: what a named path is when it is neither a disk nor
// an image file (a folder; a FIFO, /dev/null or another character device).
// kFluxAdapter: the drive on unit 0 of a USB flux adapter, by its tty.
enum class DriveKind {
  kNone,
  kFloppyDrive,
  kUsbFloppy,
  kOtherBlockDevice,
  kImageFile,
  kFolder,
  kOtherFile,
  kFluxAdapter
};
struct DriveTarget {
  DriveKind kind = DriveKind::kNone;
  std::string path;        // the device or image file; empty for None
  std::uint64_t size = 0;  // bytes, when known without opening for writing; 0 when unknown
  std::string
      refusal;  // empty when the drive would be accepted; else a short reason, e.g. "mounted", "not a 1.44 MB disk (737,280 bytes)"
  // What a USB drive says it is ("TEAC", "FD-05PUW"), blanks trimmed and
  // anything unprintable shown as '?'; empty when it says nothing.
  std::string vendor{};
  std::string model{};
  std::string cause{};   // the whole refusal for a message, with the path and what to do; empty when accepted
  bool missing = false;  // an image file the user named that does not exist yet: writing creates it
  std::string link{};    // what the path names when it is a symbolic link ("/y/z.img"); empty when not
};
// What drive 0 (A:) or 1 (B:) stands for on this machine. Opens nothing for writing.
DriveTarget linux_describedrive(int drive);
// The same for a target named by its path (an image file given on the
// command line): the same checks as a letter that stands for it.
DriveTarget linux_describepath(const DrivePath& where);
