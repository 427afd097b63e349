// How the program names what a drive letter stands for: the drive list's
// items ("A:  /dev/fd0 (floppy drive)") and the lines of --list-drives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/catalogue/drive_catalogue.h"

// "floppy drive", "USB floppy drive", "block device", "image file",
// "folder", "not a disk or an image file"; "" for none.
std::string driveKindText(DriveKind kind);

// The kind of this target: driveKindText, but "new image file" for an image
// file that writing would create.
std::string driveTargetKind(const DriveEntry& target);

// The vendor and model a drive reports, "TEAC FD-05PUW"; empty when it
// reports none.
std::string driveMaker(const DriveEntry& target);

// The drive list's item for drive 0 (A:) or 1 (B:): the letter, then the
// device (an image file by its full path, shortened in the middle) with the vendor and model it
// reports and its kind ("A:  /dev/sdb (TEAC FD-05PUW, USB floppy drive)"), or
// "(no disk found)". It starts with the letter, which is what the job reads, and is
// at most kDriveLabelCells characters wide, so that it fits the list in an
// 80-column terminal.
//
// A target that would be refused is marked with the refusal's short words
// ("A:  /dev/sdb (USB floppy drive) - no permission"). A symbolic link says
// what it names ("A:  x.img (link to /y/z.img, image file)"). With the other
// letter's target given, two image files of one name in different folders
// are told apart by the folder that differs ("A:  a/floppy.img ...").
constexpr std::size_t kDriveLabelCells = 48;
std::string driveLabel(int drive, const DriveEntry& target, const DriveEntry* other = nullptr);

// The drive list's items for the catalogue's entries, in their order: each
// entry's driveLabel (an image file told apart from another of its name).
std::vector<std::string> driveListItems(const std::vector<DriveEntry>& entries);

// A path cut to at most `cells` characters for showing: whole when it fits,
// else the start of its folder, "…/" and the whole file name; a name that
// alone is too long keeps its start and its end ("floppy-fo…-a.img"). Never
// cut from the left in the middle of the name.
std::string driveShortPath(const std::string& path, std::size_t cells);

// A size in bytes as people read a disk's: "1.44 MB (1,474,560 bytes)" for
// a floppy, "737,280 bytes" otherwise; "size unknown" for 0.
std::string driveSizeText(std::uint64_t bytes);

// A target in one line for --list-drives and script mode: the full path, the
// maker, the kind and the size ("/dev/fd0 (floppy drive, 1.44 MB, 1,474,560
// bytes)"); an image file of 0 bytes says so, a new one, a refused one of 0
// bytes (it may not be there) and what is not a disk have no size; a
// symbolic link says what it names ("/x/x.img (link to /y/z.img) (image
// file, ...)").
std::string driveTargetText(const DriveEntry& target);

// A path as the user can find it again: relative ones from the current folder.
std::string driveFullPath(const std::string& path);

// A name or path as it may be shown on a terminal or in a window: control
// characters and escape sequences never raw but quoted as ls shows them
// ('a'$'\033''[1m.img'); a byte that is no character of the locale's
// character set (any byte above 127 in the C locale) as '?'.
std::string drivePrintable(const std::string& text);

// What to do when drive 0 (A:) or 1 (B:) stands for nothing: "set
// TARNWELL_DRIVE_B to a device or an image file, or plug a USB floppy drive
// in" (no capital, no full stop: it goes into a sentence).
std::string driveNotFoundHint(int drive);
