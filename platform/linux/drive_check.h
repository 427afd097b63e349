// The checks every drive target passes before anything opens it for writing,
// shared by the drive list (linux_describedrive) and by opening (Medium::open),
// so what the list says is what opening does.
//
// The target is opened with O_PATH (which never reaches a driver), and every
// check is made on that one descriptor and on what sysfs and the mount table
// say of its device; the medium is then opened for writing through the same
// descriptor, so a path swapped meanwhile cannot slip in unchecked.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/linux/drive_map.h"

class CheckedDrive {
 public:
  CheckedDrive() = default;
  ~CheckedDrive();
  CheckedDrive(CheckedDrive&& other) noexcept;
  CheckedDrive& operator=(CheckedDrive&& other) noexcept;
  CheckedDrive(const CheckedDrive&) = delete;
  CheckedDrive& operator=(const CheckedDrive&) = delete;

  DriveKind kind = DriveKind::kNone;
  std::string path;
  std::uint64_t size = 0;  // bytes; 0 when unknown (a floppy drive before its disk is read)
  bool missing = false;    // an image file the user named that does not exist yet
  bool ufi = false;        // a USB floppy drive of the UFI command set
  std::string vendor;      // what a USB drive reports of itself (see DriveEntry)
  std::string model;
  std::string link;          // what the path names when it is a symbolic link ("/y/z.img"); empty when not
  int error = 0;             // errno of the refusal; 0 when accepted
  std::string refusal;       // short words for the user; empty when accepted
  std::string cause;         // the whole refusal, path and remedy, for a message; empty when accepted
  bool writeDenied = false;  // refused only because this process may not write it: reading is fine
  int pathFd = -1;           // O_PATH descriptor of what was checked
  struct stat info {};       // its fstat
  int grantedFd = -1;        // the device as the system opened it for us (device_grant.h); -1 when not

  bool accepted() const { return error == 0; }
  // words: the short form ("mounted"); cause: the sentence for a message,
  // by default the path followed by "is" and the short form.
  void refuse(int why, std::string words, std::string cause = std::string());
  // Opens the checked file itself again with these flags (through
  // /proc/self/fd): -1 with errno on failure. Once the system opened the
  // device for us, a copy of that descriptor instead (whatever the flags).
  int reopen(int flags) const;
};

// What the target is checked for: writing (the drive list, a write) is kept
// from anything another program holds; reading (a verify) only from what
// writes to it meanwhile.
enum class CheckPurpose { kWrite, kRead };

// Checks what drive_map resolved a letter to. Opens nothing but the O_PATH
// descriptors and, for image files (and devices checked for reading), a
// read-only one to test other programs' locks; reads nothing from a medium.
CheckedDrive linux_checkdrive(const DrivePath& where, CheckPurpose purpose = CheckPurpose::kWrite);

// The words for a user when opening a checked target failed with this errno:
// "no disk in the drive (/dev/fd0)", "no permission to write /dev/sdb (it
// belongs to group disk): ...". info, when known, is the target's fstat.
std::string linux_opencause(int error, const std::string& path, const struct stat* info);

// Floppy-driver minors pick a drive and a format; these belong to one drive.
bool linux_samefloppydrive(dev_t a, dev_t b);
