// How a drive on a flux adapter is named in the wizard's list (which fits an
// 80-column terminal) and in script mode's lines.
#include <gtest/gtest.h>

#include "app/drivelabel.h"

namespace {

DriveEntry adapter(const std::string& path, const std::string& refusal = "") {
  DriveEntry target;
  target.kind = DriveKind::kFluxAdapter;
  target.path = path;
  target.model = "Greaseweazle";
  target.size = 1474560;
  target.refusal = refusal;
  return target;
}

TEST(FluxAdapterLabel, TheAdapterItsTtyAndTheDrive) {
  EXPECT_EQ(driveTargetText(adapter("/dev/ttyACM0")), "Greaseweazle on /dev/ttyACM0, drive 0 (USB flux adapter)");
  EXPECT_EQ(driveLabel(0, adapter("/dev/ttyACM0")), "A:  Greaseweazle on /dev/ttyACM0, drive 0");
  // Short of room: the tty without /dev/, then without the adapter's name,
  // then the end of its path.
  EXPECT_EQ(driveLabel(0, adapter("/dev/ttyACM10", "no permission")), "A:  ttyACM10, drive 0 - no permission");
  // The path cut as every cut path is, to what the letter and the unit leave.
  EXPECT_EQ(
      driveLabel(0, adapter("/dev/serial/by-id/usb-Greaseweazle_4.1_GW2024-if00")),
      "A:  " + driveShortPath("serial/by-id/usb-Greaseweazle_4.1_GW2024-if00", kDriveLabelCells - 13) + ", drive 0");
  for (const DriveEntry& t : {adapter("/dev/ttyACM0"), adapter("/dev/serial/by-id/usb-Greaseweazle-if00", "busy"),
                               adapter("/dev/ttyACM0", "no permission")}) {
    std::size_t cells = 0;
    for (unsigned char c : driveLabel(0, t)) cells += (c & 0xC0) != 0x80;
    EXPECT_LE(cells, kDriveLabelCells) << driveLabel(0, t);
  }
}

}  // namespace
