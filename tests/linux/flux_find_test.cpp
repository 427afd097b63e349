// Flux adapters found by their USB ids in sysfs, on the fake machine: which
// ttys are taken, where they come among the drive letters, and that listing
// them opens none.
#include "platform/linux/flux_find.h"

#include <gtest/gtest.h>

#include "platform/linux/drive_map.h"
#include "tests/common/fake_drives.h"

namespace {

TEST(FluxAdapterFinder, OnlyTheAdaptersUsbIdsAreTaken) {
  FakeDrives machine;
  machine.addUsbSerial("ttyACM0", "1209", "4d69");
  machine.addUsbSerial("ttyACM1", "2341", "0043", "Arduino Uno");      // another CDC-ACM device
  machine.addUsbSerial("ttyACM10", "1209", "0001", "Greaseweazle");    // the early shared ids, with its name
  machine.addUsbSerial("ttyACM2", "1209", "0001", "Some Test Board");  // the shared ids, not the adapter
  machine.addUsbSerial("ttyACM3", "1209", "4D69");                     // ids written in capitals
  machine.folders["/sys/class/tty"].push_back("ttyS0");
  EXPECT_EQ(linux_findfluxadapters(), (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM3", "/dev/ttyACM10"}));
  for (const std::string& call : machine.calls) EXPECT_EQ(call.find("open"), std::string::npos) << call;
}

TEST(FluxAdapterFinder, AdaptersComeAfterTheControllerAndUsbFloppyDrives) {
  struct Case {
    const char* name;
    bool fd0;
    bool usbFloppy;
    std::string a, b;
  };
  const Case cases[] = {
      {"only an adapter", false, false, "/dev/ttyACM0", "(none)"},
      {"a floppy controller's drive first", true, false, "/dev/fd0", "/dev/ttyACM0"},
      {"a USB floppy drive first", false, true, "/dev/sdb", "/dev/ttyACM0"},
  };
  for (const Case& c : cases) {
    FakeDrives machine;
    if (c.fd0) machine.addFloppyDriver("/dev/fd0", 0);
    if (c.usbFloppy) machine.addUsbDrive("sdb", 8, 16, "2880");
    machine.addUsbSerial("ttyACM0", "1209", "4d69");
    DrivePath a, b;
    EXPECT_EQ(linux_drivepath(0, &a) ? a.path : "(none)", c.a) << c.name;
    EXPECT_EQ(linux_drivepath(1, &b) ? b.path : "(none)", c.b) << c.name;
  }
}

TEST(FluxAdapterFinder, TheDriveListDescribesAnAdapterWithoutOpeningIt) {
  FakeDrives machine;
  machine.addUsbSerial("ttyACM0", "1209", "4d69");
  const DriveEntry a = linux_describedrive(0);
  EXPECT_EQ(a.kind, DriveKind::kFluxAdapter);
  EXPECT_EQ(a.path, "/dev/ttyACM0");
  EXPECT_EQ(a.model, "Greaseweazle");
  EXPECT_EQ(a.refusal, "");
  for (const std::string& call : machine.calls) EXPECT_NE(call.compare(0, 5, "open "), 0) << "opened: " << call;
}

}  // namespace
