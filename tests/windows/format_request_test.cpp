// The track-format request: the system headers declare FORMAT_EX_PARAMETERS
// with one sector number (28 bytes); the floppy code sends the project's own
// FORMAT_EX_PARAMETERS_18, which must read as the system's structure with all
// 18 sector numbers behind it.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/win32/disk_requests.h"

namespace {

static_assert(sizeof(FORMAT_EX_PARAMETERS) == 28, "the system's declaration holds one sector number");
static_assert(sizeof(FORMAT_EX_PARAMETERS_18) == 60, "room for 18 sector numbers");

#define SAME_PLACE(field)                                                                     \
  EXPECT_EQ(offsetof(FORMAT_EX_PARAMETERS, field), offsetof(FORMAT_EX_PARAMETERS_18, field)); \
  EXPECT_EQ(sizeof(FORMAT_EX_PARAMETERS::field), sizeof(FORMAT_EX_PARAMETERS_18::field))

TEST(FormatRequest, ReadsAsTheSystemsStructure) {
  SAME_PLACE(MediaType);
  SAME_PLACE(StartCylinderNumber);
  SAME_PLACE(EndCylinderNumber);
  SAME_PLACE(StartHeadNumber);
  SAME_PLACE(EndHeadNumber);
  SAME_PLACE(FormatGapLength);
  SAME_PLACE(SectorsPerTrack);
  EXPECT_EQ(offsetof(FORMAT_EX_PARAMETERS, SectorNumber), offsetof(FORMAT_EX_PARAMETERS_18, SectorNumber));
  EXPECT_EQ(18 * sizeof(USHORT), sizeof(FORMAT_EX_PARAMETERS_18::SectorNumber));
  EXPECT_EQ(offsetof(FORMAT_EX_PARAMETERS_18, SectorNumber) + 18 * sizeof(USHORT), sizeof(FORMAT_EX_PARAMETERS_18));
  EXPECT_EQ(2, F3_1Pt44_512);
  EXPECT_EQ(0x7C02Cu, static_cast<unsigned>(IOCTL_DISK_FORMAT_TRACKS_EX));
}

}  // namespace
