// The drive catalogue: everything the program can write a disk to (floppy
// drives, USB floppy drives, image files), one entry per target, each known
// by an id. The wizard's drive list and --list-drives show catalogue_list();
// what the user chose is kept as its id, and the disk job opens that id
// (app/job/open_target.h).
//
// One interface, one definition per system: the Linux drive layer
// (platform/linux/drive_catalogue.cpp, over the drive map and the drive
// check) and the Windows calls (platform/win32/windows/drive_catalogue_windows.cpp,
// over the drive controls and the image-file checks).
//
// An id is the name the kernel call CreateFileA opens: "\\.\A:" and "\\.\B:"
// for the letters, the path itself for an image file the user named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a target is to the user and to the checks before it is opened. A new
// kind of drive is one more value here (see docs/ARCHITECTURE.md, "Another
// kind of drive"). kFolder and kOtherFile: what a named path is when it is
// neither a disk nor an image file (a folder; a FIFO, /dev/null or another
// character device). kFluxAdapter: the drive on unit 0 of a USB flux
// adapter, by its tty.
enum class DriveKind {
  kNone,
  kFloppyDrive,
  kUsbFloppy,
  kOtherBlockDevice,
  kImageFile,
  kFolder,
  kOtherFile,
  kFluxAdapter,
};

// kAbsent: the letter stands for nothing; kNew: an image file that writing
// creates; kRefused: the checks would refuse it (refusal says why).
enum class DriveState { kAbsent, kReady, kNew, kRefused };

// Where an id points on this machine (a device or a file), and whether the
// user named it there: a missing file a user named becomes a blank image
// when written. What the platform's checks and its opening take.
struct DrivePath {
  std::string path;
  bool named = false;
};

// One target as the user sees it, without opening it for writing.
struct DriveEntry {
  DriveKind kind = DriveKind::kNone;
  std::string path;        // the device or image file; empty for None and where the system keeps it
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
  std::string id{};      // what opens it: "\\.\A:", or the image file's path
  std::string label{};   // the user's name for it: "A:", or the path as the user gave it
  int drive = -1;        // 0 for A:, 1 for B:; -1 for a target named by its path

  DriveState state() const {
    if (kind == DriveKind::kNone) return DriveState::kAbsent;
    if (!refusal.empty()) return DriveState::kRefused;
    return missing ? DriveState::kNew : DriveState::kReady;
  }
};

// The drives and image targets of this machine now, A: first, then B:.
std::vector<DriveEntry> catalogue_list();
// One target by its id: a letter's id or the path of an image file ("" or an
// unknown letter: an entry of kind None). Opens nothing for writing.
DriveEntry catalogue_describe(const std::string& id);

// The id of drive 0 (A:) or 1 (B:), and the drive an id names (-1: none,
// the id is a path).
inline std::string catalogue_letterid(int drive) { return std::string("\\\\.\\") + char('A' + drive) + ":"; }
inline int catalogue_driveof(const std::string& id) {
  if (id.size() != 6 || id.compare(0, 4, "\\\\.\\") != 0 || id[5] != ':') return -1;
  const char letter = id[4];
  if (letter == 'A' || letter == 'a') return 0;
  if (letter == 'B' || letter == 'b') return 1;
  return -1;
}
