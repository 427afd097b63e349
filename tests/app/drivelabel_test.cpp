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
      {1, {DriveKind::kOtherBlockDevice, "/dev/sdc", 0, "mounted"}, "B:  /dev/sdc (block device) - mounted"},
      {0, {DriveKind::kImageFile, "/home/me/build/floppy-a.img", 0, ""}, "A:  floppy-a.img (image file)"},
      {0, {DriveKind::kImageFile, "floppy-a.img", 0, ""}, "A:  floppy-a.img (image file)"},
      {1, {}, "B:  (no disk found)"},
      // What would be refused is marked, within the width: details go first.
      {0,
       {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, "no permission"},
       "A:  /dev/sdb (USB floppy drive) - no permission"},
      {0,
       {DriveKind::kImageFile, "/tmp/small.img", 12345, "not a 1.44 MB disk (12,345 bytes)"},
       "A:  small.img (image file) - not a 1.44 MB disk"},
      {0,
       {DriveKind::kImageFile, "/home/me/a-rather-long-name-for-a-floppy.img", 0, "in use by another program"},
       "A:  \xE2\x80\xA6"
       "y.img (image file) - in use by another pro\xE2\x80\xA6"},
      // A folder or anything else is not called an image file, nor marked twice.
      {0, {DriveKind::kFolder, "/tmp/x.img", 0, "a folder"}, "A:  x.img (folder)"},
      {0,
       {DriveKind::kOtherFile, "/dev/null", 0, "not a disk or an image file"},
       "A:  /dev/null (not a disk or an image file)"},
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

TEST(DriveLabel, NewFilesAndFilesOfOneNameAreToldApart) {
  DriveTarget fresh{DriveKind::kImageFile, "/tmp/new.img", 0, ""};
  fresh.missing = true;
  EXPECT_EQ(driveLabel(0, fresh), "A:  new.img (new image file)");
  EXPECT_EQ(driveTargetText(fresh), "/tmp/new.img (new image file)");
  EXPECT_EQ(driveTargetText({DriveKind::kImageFile, "/tmp/e.img", 0, "not a 1.44 MB disk (0 bytes)"}),
            "/tmp/e.img (image file, 0 bytes)");
  EXPECT_EQ(driveTargetText({DriveKind::kFolder, "/tmp/x.img", 0, "a folder"}), "/tmp/x.img (folder)");
  EXPECT_EQ(driveTargetText({DriveKind::kFloppyDrive, "/dev/fd0", 0, ""}), "/dev/fd0 (floppy drive, size unknown)");

  const struct {
    const char* a;
    const char* b;
    const char* labelA;
    const char* labelB;
  } pairs[] = {
      {"/home/me/a/floppy.img", "/home/me/b/floppy.img", "A:  a/floppy.img (image file)",
       "B:  b/floppy.img (image file)"},
      {"/x/deep/er/floppy.img", "/y/deep/er/floppy.img", "A:  x/\xE2\x80\xA6/floppy.img (image file)",
       "B:  y/\xE2\x80\xA6/floppy.img (image file)"},
      {"/home/me/a/one.img", "/home/me/b/two.img", "A:  one.img (image file)", "B:  two.img (image file)"},
  };
  for (const auto& p : pairs) {
    const DriveTarget a{DriveKind::kImageFile, p.a, 1474560, ""}, b{DriveKind::kImageFile, p.b, 1474560, ""};
    EXPECT_EQ(driveLabel(0, a, &b), p.labelA);
    EXPECT_EQ(driveLabel(1, b, &a), p.labelB);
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
  setenv("TARNWELL_DRIVE_A", dir.write("floppy-a.img", std::string(1474560, '\0')).c_str(), 1);
  setenv("TARNWELL_DRIVE_B", dir.file("other.img").c_str(), 1);
  TFMainform form;
  form.Show();
  ASSERT_EQ(form.CBDrive->Items().size(), 3u);
  EXPECT_EQ(form.CBDrive->Items()[0], "A:  floppy-a.img (image file)");
  EXPECT_EQ(form.CBDrive->Items()[1], "B:  other.img (new image file)");
  EXPECT_EQ(form.CBDrive->Items()[2], "Image file\xE2\x80\xA6");  // asks for a file
  EXPECT_EQ(form.CBDrive->Text().substr(0, 2), "A:");             // what the job reads
  unsetenv("TARNWELL_DRIVE_A");
  unsetenv("TARNWELL_DRIVE_B");
}
