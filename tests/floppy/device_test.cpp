// Opening, locking and closing a drive on both families.
#include <filesystem>

#include "tests/floppy/floppy_fixture.h"

namespace {

using Device = FloppyFamilies;
using Strings = std::vector<std::string>;

TEST_P(Device, OpensLocksAndClosesWithStatus0) {
  makeImages();
  CFloppyDisk disk;
  EXPECT_EQ(nt(), disk.ntfamily);
  EXPECT_FALSE(disk.opened);
  ASSERT_TRUE(disk.cfd_open(0));
  EXPECT_EQ(CFD_OK, disk.status);
  EXPECT_TRUE(disk.opened);
  EXPECT_EQ(0, disk.drive);
  if (nt()) {
    EXPECT_EQ((Strings{"CreateFileA \\\\.\\A:", "DeviceIoControl 0x00090018"}), calls);
  } else {
    EXPECT_EQ((Strings{"CreateFileA \\\\.\\vwin32", "DeviceIoControl 0x00000001", "DeviceIoControl 0x00000001"}),
              calls);
    const auto locks = requests(VWIN32_DIOC_DOS_IOCTL);
    ASSERT_EQ(2u, locks.size());
    for (DWORD i = 0; i < 2; ++i) {
      EXPECT_EQ(0x440Du, locks[i].in.reg_EAX);
      EXPECT_EQ(0x084Au, locks[i].in.reg_ECX);
      EXPECT_EQ(1u, locks[i].in.reg_EBX) << "BL = 1 for A:, BH = lock level 0";
      EXPECT_EQ(i * 4, locks[i].in.reg_EDX) << "plain lock, then format lock";
    }
    EXPECT_EQ(2, vwin32_lockcount(0));
  }
  calls.clear();
  EXPECT_TRUE(disk.cfd_close());
  EXPECT_EQ(CFD_OK, disk.status);
  EXPECT_FALSE(disk.opened);
  if (nt()) {
    EXPECT_EQ((Strings{"DeviceIoControl 0x00090020", "DeviceIoControl 0x0009001C", "CloseHandle"}), calls);
  } else {
    EXPECT_EQ((Strings{"DeviceIoControl 0x00000001", "DeviceIoControl 0x00000001", "CloseHandle"}), calls);
    const auto all = requests(VWIN32_DIOC_DOS_IOCTL);
    for (std::size_t i = 2; i < all.size(); ++i) {
      EXPECT_EQ(0x440Du, all[i].in.reg_EAX);
      EXPECT_EQ(0x086Au, all[i].in.reg_ECX);
      EXPECT_EQ(1u, all[i].in.reg_EBX);
      EXPECT_EQ(0u, all[i].in.reg_EDX);
    }
    EXPECT_EQ(0, vwin32_lockcount(0)) << "both locks of cfd_open are given back";
  }
}

TEST_P(Device, ASecondOpenIsRefusedAndLeavesTheFirstAlone) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  const HANDLE first = disk.handle;
  calls.clear();
  EXPECT_FALSE(disk.cfd_open(1));
  EXPECT_EQ(CFD_ALREADYOPEN, disk.status);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(disk.opened);
  EXPECT_EQ(0, disk.drive);
  EXPECT_EQ(first, disk.handle);
  std::string sector = patterned(512, 1);
  EXPECT_TRUE(disk.cfd_writesectors(0, 1, sector.data())) << "the first open still works";
  EXPECT_TRUE(disk.cfd_close());
  EXPECT_EQ(sector, TempDir::read(imageA).substr(0, 512));
}

TEST_P(Device, ADriveIndexAbove1IsRefusedWithoutARequest) {
  makeImages();
  for (BYTE index : {BYTE{2}, BYTE{3}, BYTE{255}}) {
    CFloppyDisk disk;
    EXPECT_FALSE(disk.cfd_open(index));
    EXPECT_EQ(CFD_BADARGUMENT, disk.status);
    EXPECT_FALSE(disk.opened);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(vwin32_requests().empty());
}

TEST_P(Device, ClosingOrDestroyingAClosedObjectMakesNoRequest) {
  {
    CFloppyDisk disk;
    EXPECT_FALSE(disk.cfd_close());
    EXPECT_EQ(CFD_NOTOPEN, disk.status);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(vwin32_requests().empty());
}

TEST_P(Device, DestroyingAnOpenObjectClosesIt) {
  makeImages();
  {
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(0));
    calls.clear();
  }
  if (nt())
    EXPECT_EQ((Strings{"DeviceIoControl 0x00090020", "DeviceIoControl 0x0009001C", "CloseHandle"}), calls);
  else
    EXPECT_EQ(0, vwin32_lockcount(0));
  CFloppyDisk again;
  EXPECT_TRUE(again.cfd_open(0)) << "the drive is free again";
}

TEST_P(Device, Index1IsDriveBAndIndex0DriveA) {
  makeImages();
  const std::string data = patterned(kTrackBytes, 3);
  for (BYTE index : {BYTE{1}, BYTE{0}}) {
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(index));
    EXPECT_EQ(index, disk.drive);
    if (nt()) {
      EXPECT_EQ(index ? "CreateFileA \\\\.\\B:" : "CreateFileA \\\\.\\A:", calls.front());
    }
    std::string track = patterned(kTrackBytes, index);
    ASSERT_TRUE(disk.cfd_writesectors(18, 18, track.data()));
    EXPECT_TRUE(disk.cfd_close());
    calls.clear();
  }
  EXPECT_EQ(patterned(kTrackBytes, 0), TempDir::read(imageA).substr(kTrackBytes, kTrackBytes));
  EXPECT_EQ(patterned(kTrackBytes, 1), TempDir::read(imageB).substr(kTrackBytes, kTrackBytes));
  if (!nt()) {
    const auto locks = requests(VWIN32_DIOC_DOS_IOCTL);
    EXPECT_EQ(2u, locks.front().in.reg_EBX) << "BL = 2 for B:";
    EXPECT_EQ(0, vwin32_lockcount(1));
  }
}

TEST_P(Device, AClosedObjectOpensAgainOnEitherDrive) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  ASSERT_TRUE(disk.cfd_close());
  ASSERT_TRUE(disk.cfd_open(1));
  EXPECT_EQ(1, disk.drive);
  ASSERT_TRUE(disk.cfd_close());
  ASSERT_TRUE(disk.cfd_open(0));
  EXPECT_EQ(0, disk.drive);
}

TEST_P(Device, ARefusedDriveFailsWith260AndLeavesNothingOpen) {
  machine.env["TARNWELL_DRIVE_A"] = dir.path();  // a folder is no floppy
  CFloppyDisk disk;
  EXPECT_FALSE(disk.cfd_open(0));
  EXPECT_EQ(CFD_OPENFAILED, disk.status);
  EXPECT_FALSE(disk.opened);
  if (!nt()) {
    EXPECT_EQ("CloseHandle", calls.back());
    EXPECT_EQ(0, vwin32_lockcount(0));
    EXPECT_EQ(1u, vwin32_requests().size()) << "no format lock after a failed lock";
  }
  calls.clear();
  EXPECT_FALSE(disk.cfd_close());
  EXPECT_TRUE(calls.empty());
}

TEST_P(Device, AFailedLockClosesTheDevice) {
  makeImages();
  if (nt()) {
    linux_syscalls().fsync = [](int) {
      errno = EIO;
      return -1;
    };
  } else {
    Vwin32Fault fault;
    fault.controlCode = VWIN32_DIOC_DOS_IOCTL;
    fault.kind = Vwin32Fault::kDeviceIoControlFails;
    vwin32_injectfault(fault);
  }
  CFloppyDisk disk;
  EXPECT_FALSE(disk.cfd_open(0));
  EXPECT_EQ(CFD_OPENFAILED, disk.status);
  EXPECT_EQ("CloseHandle", calls.back());
  if (!nt()) {
    EXPECT_EQ(0, vwin32_lockcount(0));
  }
}

// Mended: the level-0 lock is given back when the format lock fails, so the
// volume's lock count is as it was.
using Win9xDevice = FloppyFamilies;

TEST_P(Win9xDevice, AFailedFormatLockGivesTheFirstLockBack) {
  makeImages();
  Vwin32Fault fault;
  fault.controlCode = VWIN32_DIOC_DOS_IOCTL;
  fault.kind = Vwin32Fault::kCarry;
  fault.code = 0x00;
  fault.skip = 1;
  vwin32_injectfault(fault);
  CFloppyDisk disk;
  EXPECT_FALSE(disk.cfd_open(0));
  EXPECT_EQ(CFD_OPENFAILED, disk.status);
  const auto all = requests(VWIN32_DIOC_DOS_IOCTL);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(0x086Au, all[2].in.reg_ECX) << "unlock";
  EXPECT_EQ(0, vwin32_lockcount(0));
  EXPECT_EQ("CloseHandle", calls.back());
  EXPECT_TRUE(disk.cfd_open(0)) << "nothing is left locked";
}

TEST_P(Win9xDevice, NoVwin32DeviceMeansNoDrive) {
  makeImages();
  CFloppyDisk disk;  // constructed on the 9x family
  win32_select9xfamily_for_testing(false);
  EXPECT_FALSE(disk.cfd_open(0));
  EXPECT_EQ(CFD_OPENFAILED, disk.status);
}

TEST_P(Device, OperationsOnAClosedObjectSay256) {
  CFloppyDisk disk;
  char buffer[512];
  DWORD cylinder = 7;
  BYTE sector = 7, head = 7;
  EXPECT_FALSE(disk.cfd_readsectors(0, 1, buffer));
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  disk.status = 0;
  EXPECT_FALSE(disk.cfd_writesectors(5000, 40, buffer)) << "the open test comes before the range";
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  disk.status = 0;
  EXPECT_FALSE(disk.cfd_sectortochs(53, &cylinder, &sector, &head));
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  EXPECT_EQ(7u, cylinder);
  EXPECT_EQ(7, sector);
  EXPECT_EQ(7, head);
  disk.status = 0;
  EXPECT_FALSE(disk.cfd_formattrack(200, 5));
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  disk.status = 0;
  EXPECT_FALSE(disk.cfd_prepareformat());
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  disk.status = 0;
  EXPECT_FALSE(disk.cfd_checkmedia());
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(vwin32_requests().empty());
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Device, ::testing::Values(Family::kNt, Family::kWin9x), familyName);
INSTANTIATE_TEST_SUITE_P(Only, Win9xDevice, ::testing::Values(Family::kWin9x), familyName);

}  // namespace
