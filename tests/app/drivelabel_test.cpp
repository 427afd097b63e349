// How a drive's target is named in the drive list and by --list-drives.
#include "app/drivelabel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/mainform.h"
#include "platform/vcl/application.h"
#include "tests/common/temp_dir.h"

TEST(DriveLabel, NamesTheLetterTheTargetAndItsKind) {
  struct Case {
    int drive;
    DriveTarget target;
    const char* label;
  } cases[] = {
      {0, {DriveKind::kFloppyDrive, "/dev/fd0", 1474560, ""}, "A:  /dev/fd0 (floppy drive)"},
      {0, {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, ""}, "A:  /dev/sdb (USB floppy drive)"},
      {1, {DriveKind::kOtherBlockDevice, "/dev/sdc", 0, "mounted"}, "B:  /dev/sdc (block device)"},
      {0, {DriveKind::kImageFile, "/home/me/build/floppy-a.img", 0, ""}, "A:  floppy-a.img (image file)"},
      {0, {DriveKind::kImageFile, "floppy-a.img", 0, ""}, "A:  floppy-a.img (image file)"},
      {1, {}, "B:  (no disk found)"},
      // The vendor and model a USB drive reports.
      {0,
       {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, "", "TEAC", "FD-05PUW"},
       "A:  /dev/sdb (TEAC FD-05PUW, USB floppy drive)"},
      {0,
       {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, "", "", "FD-05PUW"},
       "A:  /dev/sdb (FD-05PUW, USB floppy drive)"},
      {0, {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, "", "TEAC", ""}, "A:  /dev/sdb (TEAC, USB floppy drive)"},
      // Too long a model is cut before the device is; too little room leaves it out.
      {1,
       {DriveKind::kUsbFloppy, "/dev/sdc", 1474560, "", "Y-E DATA", "USB-FDU EXTERNAL"},
       "B:  /dev/sdc (Y-E DATA USB-F\xE2\x80\xA6, USB floppy drive)"},
      {0,
       {DriveKind::kUsbFloppy, "/dev/disk/by-id/usb-TEAC_FD-05PUB-0:0", 0, "", "TEAC", "FD-05PUW"},
       "A:  \xE2\x80\xA6"
       "id/usb-TEAC_FD-05PUB-0:0 (USB floppy drive)"},
      // A long device name keeps its end, and the whole fits the list.
      {0,
       {DriveKind::kUsbFloppy, "/dev/disk/by-id/usb-TEAC_FD-05PUB_00000000001-0:0", 0, ""},
       "A:  \xE2\x80\xA6"
       "FD-05PUB_00000000001-0:0 (USB floppy drive)"},
  };
  for (const Case& c : cases) {
    const std::string label = driveLabel(c.drive, c.target);
    EXPECT_EQ(label, c.label);
    size_t characters = 0;
    for (unsigned char ch : label) characters += (ch & 0xC0) != 0x80;
    EXPECT_LE(characters, kDriveLabelCells) << label;
  }
}

TEST(DriveLabel, PathsAndSizesAsShown) {
  EXPECT_EQ(driveShortPath("/dev/fd0", 8), "/dev/fd0");
  EXPECT_EQ(driveShortPath("/dev/fd0", 5), "\xE2\x80\xA6/fd0");
  EXPECT_EQ(driveSizeText(1474560), "1.44 MB (1,474,560 bytes)");
  EXPECT_EQ(driveSizeText(737280), "737,280 bytes");
  EXPECT_EQ(driveSizeText(0), "size unknown");
}

TEST(DriveLabel, TheWizardsDriveListNamesTheTargets) {
  TempDir dir;
  setenv("TARNWELL_DRIVE_A", dir.file("floppy-a.img").c_str(), 1);
  setenv("TARNWELL_DRIVE_B", dir.file("other.img").c_str(), 1);
  TFMainform form;
  form.Show();
  ASSERT_EQ(form.CBDrive->Items().size(), 2u);
  EXPECT_EQ(form.CBDrive->Items()[0], "A:  floppy-a.img (image file)");
  EXPECT_EQ(form.CBDrive->Items()[1], "B:  other.img (image file)");
  EXPECT_EQ(form.CBDrive->Text().substr(0, 2), "A:");  // what the job reads
  unsetenv("TARNWELL_DRIVE_A");
  unsetenv("TARNWELL_DRIVE_B");
}
