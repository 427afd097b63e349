// Which path each drive letter reaches.
#include "platform/linux/drive_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

namespace {

std::string pathOf(int drive) {
  DrivePath p;
  return linux_drivepath(drive, &p) ? p.path : "(none)";
}

TEST(DriveMap, WhatEachLetterReaches) {
  struct Case {
    const char* name;
    bool fd0, fd1;
    std::vector<std::string> usb;  // removable 2880-sector devices, in listing order
    const char* overrideA;
    std::string a, b;  // one device never gets two letters
  };
  const Case cases[] = {
      {"floppy controller with two drives", true, true, {"sdb"}, nullptr, "/dev/fd0", "/dev/fd1"},
      {"floppy controller, one drive, plus USB", true, false, {"sdc", "sdb"}, nullptr, "/dev/fd0", "/dev/sdb"},
      {"only USB floppies, sorted by name", false, false, {"sdc", "sdb"}, nullptr, "/dev/sdb", "/dev/sdc"},
      {"one USB floppy", false, false, {"sdb"}, nullptr, "/dev/sdb", "(none)"},
      {"nothing at all", false, false, {}, nullptr, "(none)", "(none)"},
      {"override of A: leaves USB to B:", false, false, {"sdb"}, "/tmp/a.img", "/tmp/a.img", "/dev/sdb"},
      {"A: names the only USB floppy", false, false, {"sdb"}, "/dev/sdb", "/dev/sdb", "(none)"},
      {"A: names the second USB floppy", false, false, {"sdb", "sdc"}, "/dev/sdc", "/dev/sdc", "/dev/sdb"},
      {"A: names fd1", true, true, {"sdb"}, "/dev/fd1", "/dev/fd1", "/dev/sdb"},
      {"A: names the USB floppy, fd1 is there", false, true, {"sdb"}, "/dev/sdb", "/dev/sdb", "/dev/fd1"},
  };
  for (const Case& c : cases) {
    FakeDrives machine;
    if (c.fd0) machine.addFloppyDriver("/dev/fd0", 0);
    if (c.fd1) machine.addFloppyDriver("/dev/fd1", 1);
    unsigned minor = 16;
    for (const std::string& name : c.usb) machine.addUsbDrive(name, 8, minor += 16, "2880");
    if (c.overrideA) machine.env["TARNWELL_DRIVE_A"] = c.overrideA;
    EXPECT_EQ(c.a, pathOf(0)) << c.name;
    EXPECT_EQ(c.b, pathOf(1)) << c.name;
  }
}

TEST(DriveMap, OnlyRemovableDevicesOfExactlyFloppySizeCount) {
  FakeDrives machine;
  machine.addUsbDrive("sda", 8, 0, "2880", "0");  // fixed disk of that size
  machine.addUsbDrive("sdb", 8, 16, "2881");      // one sector too many
  machine.addUsbDrive("sdc", 8, 32, "1440");      // 720 KB
  machine.addUsbDrive("sdd", 8, 48, "0");         // no medium
  machine.addUsbDrive("sde", 8, 64, "2880");
  EXPECT_EQ("/dev/sde", pathOf(0));
  EXPECT_EQ("(none)", pathOf(1));
}

TEST(DriveMap, OverridesNameTheirDriveAndMarkItNamed) {
  FakeDrives machine;
  machine.addFloppyDriver("/dev/fd0", 0);
  machine.env["TARNWELL_DRIVE_B"] = "/images/b.img";
  machine.env["TARNWELL_DRIVE_A"] = "";  // empty means unset
  DrivePath a, b;
  ASSERT_TRUE(linux_drivepath(0, &a));
  ASSERT_TRUE(linux_drivepath(1, &b));
  EXPECT_EQ("/dev/fd0", a.path);
  EXPECT_FALSE(a.named);
  EXPECT_EQ("/images/b.img", b.path);
  EXPECT_TRUE(b.named);
  EXPECT_FALSE(linux_drivepath(2, &a));
  EXPECT_FALSE(linux_drivepath(-1, &a));
}

}  // namespace

namespace {

TEST(DriveMap, DescribesWhatEachLetterStandsFor) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(FakeDrives&)> setup;
    DriveKind kind;
    std::string path;
    std::uint64_t size;
    std::string refusal;
  };
  const std::string image = dir.write("a.img", std::string(1474560, '\0'));
  const std::string small = dir.write("small.img", std::string(737280, '\0'));
  const Case cases[] = {
      {"nothing", [](FakeDrives&) {}, DriveKind::kNone, "", 0, ""},
      {"floppy driver: size unknown until read", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0); },
       DriveKind::kFloppyDrive, "/dev/fd0", 0, ""},
      {"USB floppy", [](FakeDrives& m) { m.addUsbDrive("sdb", 8, 16, "2880"); }, DriveKind::kUsbFloppy, "/dev/sdb",
       1474560, ""},
      {"image file", [&](FakeDrives& m) { m.env["TARNWELL_DRIVE_A"] = image; }, DriveKind::kImageFile, image, 1474560,
       ""},
      {"720 KB image", [&](FakeDrives& m) { m.env["TARNWELL_DRIVE_A"] = small; }, DriveKind::kImageFile, small, 737280,
       "not a 1.44 MB disk (737,280 bytes)"},
      {"missing image: made blank when written",
       [&](FakeDrives& m) { m.env["TARNWELL_DRIVE_A"] = dir.file("new.img"); }, DriveKind::kImageFile,
       dir.file("new.img"), 0, ""},
      {"named fixed disk",
       [](FakeDrives& m) {
         m.addUsbDrive("sda", 8, 0, "2880", "0");
         m.env["TARNWELL_DRIVE_A"] = "/dev/sda";
       },
       DriveKind::kOtherBlockDevice, "/dev/sda", 1474560, "not a removable disk"},
      {"named removable disk of 8 MB",
       [](FakeDrives& m) {
         m.addUsbDrive("sdc", 8, 32, "16384");
         m.env["TARNWELL_DRIVE_A"] = "/dev/sdc";
       },
       DriveKind::kUsbFloppy, "/dev/sdc", 8388608, "not a 1.44 MB disk (8,388,608 bytes)"},
  };
  for (const Case& c : cases) {
    FakeDrives machine;
    c.setup(machine);
    const DriveEntry t = linux_describedrive(0);
    EXPECT_EQ(c.kind, t.kind) << c.name;
    EXPECT_EQ(c.path, t.path) << c.name;
    EXPECT_EQ(c.size, t.size) << c.name;
    EXPECT_EQ(c.refusal, t.refusal) << c.name;
    EXPECT_FALSE(machine.anyOpen()) << c.name;
    for (const std::string& call : machine.calls)
      EXPECT_EQ(std::string::npos, call.find("open")) << c.name << ": " << call;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.img"))) << "describing creates nothing";
}

}  // namespace

namespace {

// A USB drive names itself in sysfs with blank-padded SCSI fields; what it
// sends is shown, never taken as text to trust.
TEST(DriveMap, AUsbDriveIsDescribedByTheVendorAndModelItReports) {
  struct Case {
    const char* name;
    const char* vendor;  // nullptr: no such file
    const char* model;
    std::string wantVendor, wantModel;
  } cases[] = {
      {"padded fields", "TEAC    \n", "FD-05PUW        \n", "TEAC", "FD-05PUW"},
      {"inner blanks stay", "Y-E DATA\n", "USB-FDU  1.44   \n", "Y-E DATA", "USB-FDU  1.44"},
      {"blank fields", "        \n", "\n", "", ""},
      {"no fields", nullptr, nullptr, "", ""},
      {"unprintable bytes", "TE\x1b[2J\n", "FD\xc3\xa9\x7f\n", "TE?[2J", "FD???"},
  };
  for (const Case& c : cases) {
    FakeDrives machine;
    machine.addUsbDrive("sdb", 8, 16, "2880", "1", true);
    if (c.vendor) machine.files["/sys/dev/block/8:16/device/vendor"] = c.vendor;
    if (c.model) machine.files["/sys/dev/block/8:16/device/model"] = c.model;
    const DriveEntry t = linux_describedrive(0);
    EXPECT_EQ(DriveKind::kUsbFloppy, t.kind) << c.name;
    EXPECT_EQ(c.wantVendor, t.vendor) << c.name;
    EXPECT_EQ(c.wantModel, t.model) << c.name;
  }
}

}  // namespace
