// The image file that the user chose in the wizard's drive list: how it is
// asked for, described and shown.
#pragma once

#include <string>

#include "platform/catalogue/drive_catalogue.h"
#include "platform/vcl/save_dialog.h"

// The last item of the drive list, which asks for a file.
extern const char* const kImageFileItem;

// The save dialog's request: "tarnwell.img", disk images (*.img, *.ima).
TSaveDialogRequest imageFileRequest();

// What the file is and whether it would be refused, by the rules of an
// image file named on the command line; opens nothing for writing.
DriveEntry describeImageFile(const std::string& path);

// A path as the user reads it: under the home folder from "~/".
std::string imageFileShownPath(const std::string& path);

// The file's item in the drive list, after the drives: its path (its end,
// when long), its kind and what would refuse it ("~/gotek/tarnwell.img (new
// image file)", "~/disk.img (image file) - not a 1.44 MB disk (737,280
// bytes)"); at most kDriveLabelCells characters.
std::string imageFileLabel(const DriveEntry& target);
