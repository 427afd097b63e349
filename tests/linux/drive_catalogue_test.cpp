// The drive catalogue on Linux: what it lists, under which ids, and what an
// id describes.
#include "platform/catalogue/drive_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/linux/drive_map.h"
#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

namespace {

TEST(DriveCatalogue, ListsTheLettersInOrderWithTheirIdsKindsAndStates) {
  TempDir dir;
  const std::string small = dir.write("small.img", std::string(737280, '\0'));
  struct Case {
    const char* name;
    std::function<void(FakeDrives&)> setup;
    DriveKind a, b;
    DriveState stateA, stateB;
    std::string pathA, pathB;
  };
  const Case cases[] = {
      {"nothing", [](FakeDrives&) {}, DriveKind::kNone, DriveKind::kNone, DriveState::kAbsent, DriveState::kAbsent, "",
       ""},
      {"the controller's drive before a USB floppy",
       [](FakeDrives& m) {
         m.addUsbDrive("sdb", 8, 16, "2880");
         m.addFloppyDriver("/dev/fd0", 0);
       },
       DriveKind::kFloppyDrive, DriveKind::kUsbFloppy, DriveState::kReady, DriveState::kReady, "/dev/fd0", "/dev/sdb"},
      {"named targets take their letters",
       [&](FakeDrives& m) {
         m.addFloppyDriver("/dev/fd0", 0);
         m.env["TARNWELL_DRIVE_A"] = small;
         m.env["TARNWELL_DRIVE_B"] = dir.file("new.img");
       },
       DriveKind::kImageFile, DriveKind::kImageFile, DriveState::kRefused, DriveState::kNew, small,
       dir.file("new.img")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrives machine;
    c.setup(machine);
    const std::vector<DriveEntry> entries = catalogue_list();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("\\\\.\\A:", entries[0].id);
    EXPECT_EQ("\\\\.\\B:", entries[1].id);
    EXPECT_EQ("A:", entries[0].label);
    EXPECT_EQ("B:", entries[1].label);
    EXPECT_EQ(0, entries[0].drive);
    EXPECT_EQ(1, entries[1].drive);
    EXPECT_EQ(c.a, entries[0].kind);
    EXPECT_EQ(c.b, entries[1].kind);
    EXPECT_EQ(c.stateA, entries[0].state());
    EXPECT_EQ(c.stateB, entries[1].state());
    EXPECT_EQ(c.pathA, entries[0].path);
    EXPECT_EQ(c.pathB, entries[1].path);
    // A refused entry carries its short words and its whole sentence.
    for (const DriveEntry& e : entries)
      EXPECT_EQ(e.refusal.empty(), e.cause.empty()) << e.label << ": " << e.refusal << " / " << e.cause;
    EXPECT_FALSE(machine.anyOpen());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.img"))) << "listing creates nothing";
}

TEST(DriveCatalogue, AnIdDescribesWhatItNames) {
  TempDir dir;
  const std::string image = dir.write("a.img", std::string(1474560, '\0'));
  FakeDrives machine;
  machine.addFloppyDriver("/dev/fd0", 0);
  struct Case {
    std::string id;
    DriveKind kind;
    DriveState state;
    std::string label, path;
    int drive;
  };
  const Case cases[] = {
      {"\\\\.\\A:", DriveKind::kFloppyDrive, DriveState::kReady, "A:", "/dev/fd0", 0},
      {"\\\\.\\a:", DriveKind::kFloppyDrive, DriveState::kReady, "A:", "/dev/fd0", 0},
      {"\\\\.\\B:", DriveKind::kNone, DriveState::kAbsent, "B:", "", 1},
      {image, DriveKind::kImageFile, DriveState::kReady, image, image, -1},
      {dir.file("new.img"), DriveKind::kImageFile, DriveState::kNew, dir.file("new.img"), dir.file("new.img"), -1},
      {dir.file("nofolder/new.img"), DriveKind::kImageFile, DriveState::kRefused, dir.file("nofolder/new.img"),
       dir.file("nofolder/new.img"), -1},
      // No other device of the system's names, and no empty id.
      {"\\\\.\\C:", DriveKind::kNone, DriveState::kAbsent, "\\\\.\\C:", "", -1},
      {"\\\\.\\PhysicalDrive0", DriveKind::kNone, DriveState::kAbsent, "\\\\.\\PhysicalDrive0", "", -1},
      {"", DriveKind::kNone, DriveState::kAbsent, "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const DriveEntry e = catalogue_describe(c.id);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.state, e.state());
    EXPECT_EQ(c.label, e.label);
    EXPECT_EQ(c.path, e.path);
    EXPECT_EQ(c.drive, e.drive);
    // An entry opens again by its own id.
    EXPECT_EQ(c.drive >= 0 ? catalogue_letterid(c.drive) : c.id, e.id);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.img"))) << "describing creates nothing";
}

TEST(DriveCatalogue, LetterIdsAndTheDriveTheyName) {
  EXPECT_EQ(0, catalogue_driveof(catalogue_letterid(0)));
  EXPECT_EQ(1, catalogue_driveof(catalogue_letterid(1)));
  for (const char* id : {"A:", "\\\\.\\C:", "\\\\.\\A:x", "\\\\.\\A", "", "/tmp/A:", "//./A:"})
    EXPECT_EQ(-1, catalogue_driveof(id)) << id;
}

}  // namespace
