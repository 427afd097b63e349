// How a drive's target is named in the drive list and by --list-drives.
#include "app/drivelabel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>

#include "app/mainform.h"
#include "platform/vcl/application.h"
#include "tests/common/temp_dir.h"

TEST(DriveLabel, NamesTheLetterTheTargetAndItsKind) {
  struct Case {
    int drive;
    DriveEntry target;
    const char* label;
  } cases[] = {
      {0, {DriveKind::kFloppyDrive, "/dev/fd0", 1474560, ""}, "A:  /dev/fd0 (floppy drive)"},
      {0, {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, ""}, "A:  /dev/sdb (USB floppy drive)"},
      {1, {DriveKind::kOtherBlockDevice, "/dev/sdc", 0, "mounted"}, "B:  /dev/sdc (block device) - mounted"},
      // An image file by its folder and name, so that the user sees where it is.
      {0,
       {DriveKind::kImageFile, "/home/me/build/floppy-a.img", 0, ""},
       "A:  /home/me/build/floppy-a.img (image file)"},
      // A long path gives up the middle of its folder, never its name.
      {0,
       {DriveKind::kImageFile, "/home/annabelle/projects/retro-machines/floppies/boot/floppy-a.img", 0, ""},
       "A:  /home/annabelle/\xE2\x80\xA6/floppy-a.img (image file)"},
      {0,
       {DriveKind::kImageFile, "/home/me/a-very-long-name-for-one-floppy-image-of-ours.img", 0, ""},
       "A:  a-very-long-nam\xE2\x80\xA6"
       "age-of-ours.img (image file)"},
      {1, {}, "B:  (no disk found)"},
      // What would be refused is marked, within the width: details go first.
      {0,
       {DriveKind::kUsbFloppy, "/dev/sdb", 1474560, "no permission"},
       "A:  /dev/sdb (USB floppy drive) - no permission"},
      {0,
       {DriveKind::kImageFile, "/tmp/small.img", 12345, "not a 1.44 MB disk (12,345 bytes)"},
       "A:  \xE2\x80\xA6small.img (image file) - not a 1.44 MB disk"},
      {0,
       {DriveKind::kImageFile, "/home/me/a-rather-long-name-for-a-floppy.img", 0, "in use by another program"},
       "A:  a-rather-l\xE2\x80\xA6loppy.img (image file) - in use \xE2\x80\xA6"},
      // A folder or anything else is not called an image file, nor marked twice.
      {0, {DriveKind::kFolder, "/tmp/x.img", 0, "a folder"}, "A:  /tmp/x.img (folder)"},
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
       "A:  /\xE2\x80\xA6/usb-TEAC_FD-05PUB-0:0 (USB floppy drive)"},
      // A long device name keeps its start and its end, and the whole fits the list.
      {0,
       {DriveKind::kUsbFloppy, "/dev/disk/by-id/usb-TEAC_FD-05PUB_00000000001-0:0", 0, ""},
       "A:  usb-TEAC_FD-\xE2\x80\xA6"
       "00000001-0:0 (USB floppy drive)"},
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
  DriveEntry fresh{DriveKind::kImageFile, "/tmp/new.img", 0, ""};
  fresh.missing = true;
  EXPECT_EQ(driveLabel(0, fresh), "A:  /tmp/new.img (new image file)");
  EXPECT_EQ(driveTargetText(fresh), "/tmp/new.img (new image file)");
  // A refused file of 0 bytes may not be there at all (its folder is
  // missing): its size is left to the refusal.
  EXPECT_EQ(driveTargetText({DriveKind::kImageFile, "/tmp/e.img", 0, "not a 1.44 MB disk (0 bytes)"}),
            "/tmp/e.img (image file)");
  EXPECT_EQ(driveTargetText({DriveKind::kImageFile, "/tmp/e.img", 0, ""}), "/tmp/e.img (image file, 0 bytes)");
  EXPECT_EQ(driveTargetText({DriveKind::kImageFile, "/nowhere/e.img", 0, "folder not found"}),
            "/nowhere/e.img (image file)");
  // The size in one list, no bracket within the bracket.
  EXPECT_EQ(driveTargetText({DriveKind::kImageFile, "/tmp/a.img", 1474560, ""}),
            "/tmp/a.img (image file, 1.44 MB, 1,474,560 bytes)");
  EXPECT_EQ(driveTargetText({DriveKind::kFolder, "/tmp/x.img", 0, "a folder"}), "/tmp/x.img (folder)");
  EXPECT_EQ(driveTargetText({DriveKind::kFloppyDrive, "/dev/fd0", 0, ""}), "/dev/fd0 (floppy drive, size unknown)");

  const struct {
    const char* a;
    const char* b;
    const char* labelA;
    const char* labelB;
  } pairs[] = {
      {"/home/me/a/floppy.img", "/home/me/b/floppy.img", "A:  /home/me/a/floppy.img (image file)",
       "B:  /home/me/b/floppy.img (image file)"},
      // Shortened alike: told apart by the folder where they part.
      {"/home/someone/projects/floppies/x/deep/er/floppy.img", "/home/someone/projects/floppies/y/deep/er/floppy.img",
       "A:  x/\xE2\x80\xA6/floppy.img (image file)", "B:  y/\xE2\x80\xA6/floppy.img (image file)"},
      {"/home/me/a/one.img", "/home/me/b/two.img", "A:  /home/me/a/one.img (image file)",
       "B:  /home/me/b/two.img (image file)"},
  };
  for (const auto& p : pairs) {
    const DriveEntry a{DriveKind::kImageFile, p.a, 1474560, ""}, b{DriveKind::kImageFile, p.b, 1474560, ""};
    EXPECT_EQ(driveLabel(0, a, &b), p.labelA);
    EXPECT_EQ(driveLabel(1, b, &a), p.labelB);
  }
}

TEST(DriveLabel, PathsAndSizesAsShown) {
  EXPECT_EQ(driveShortPath("/dev/fd0", 8), "/dev/fd0");
  EXPECT_EQ(driveShortPath("/dev/fd0", 5), "\xE2\x80\xA6/fd0");
  // The start of the folder, cut where a folder ends, and the whole name.
  EXPECT_EQ(driveShortPath("/home/ann/projects/old/floppies/tarnwell.img", 30), "/home/ann/\xE2\x80\xA6/tarnwell.img");
  EXPECT_EQ(driveShortPath("/home/ann/x/tarnwell-setup-disk-for-the-lab.img", 20),
            "tarnwell-s\xE2\x80\xA6"
            "e-lab.img");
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
  EXPECT_EQ(form.CBDrive->Items()[0], "A:  " + driveShortPath(dir.file("floppy-a.img"), 31) + " (image file)");
  EXPECT_EQ(form.CBDrive->Items()[1], "B:  " + driveShortPath(dir.file("other.img"), 27) + " (new image file)");
  EXPECT_EQ(form.CBDrive->Items()[2], "Image file\xE2\x80\xA6");  // asks for a file
  EXPECT_EQ(form.CBDrive->Text().substr(0, 2), "A:");             // what the job reads
  unsetenv("TARNWELL_DRIVE_A");
  unsetenv("TARNWELL_DRIVE_B");
}

TEST(DriveLabel, NamesAreNeverSentToTheTerminalRaw) {
  const struct {
    const char* locale;
    std::string name;
    std::string shown;
  } cases[] = {
      // Control characters and escape sequences quoted, as ls shows them.
      {"C", "/tmp/a\x1B[2Jb.img", "'/tmp/a'$'\\033''[2Jb.img'"},
      {"C", "/tmp/line\nbreak.img", "'/tmp/line'$'\\n''break.img'"},
      {"C", "/tmp/bell\x07", "'/tmp/bell'$'\\007'"},
      {"C", "/tmp/it's\t.img", "'/tmp/it'\\''s'$'\\t''.img'"},
      // In the C locale a byte above 127 is no character: '?', not nothing.
      {"C", "/tmp/caf\xC3\xA9.img", "/tmp/caf??.img"},
      // In a UTF-8 locale a character stays; a byte that starts none does not.
      {"C.UTF-8", "/tmp/caf\xC3\xA9.img", "/tmp/caf\xC3\xA9.img"},
      {"C.UTF-8", "/tmp/bad\xFF.img", "/tmp/bad?.img"},
      {"C", "/tmp/plain.img", "/tmp/plain.img"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    if (!std::setlocale(LC_CTYPE, c.locale)) continue;
    EXPECT_EQ(drivePrintable(c.name), c.shown);
    EXPECT_EQ(driveTargetText({DriveKind::kImageFile, c.name, 0, ""}), c.shown + " (image file, 0 bytes)");
    const std::string label = driveLabel(0, {DriveKind::kImageFile, c.name, 0, ""});
    for (unsigned char ch : label) EXPECT_GE(ch, 0x20) << label;
  }
  std::setlocale(LC_CTYPE, "C");
}
