// The emulated VWIN32 device: what it answers for itself, below any caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/kernel.h"
#include "platform/win32/kernel_object.h"
#include "tests/common/vwin32_emulator.h"
#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

namespace {

// Each test gets a fresh floppy image bound to drive A, the emulation selected and reset, and one
// open device handle; TearDown closes the handle and resets before deselecting, so no state
// carries into the next test.
class Vwin32 : public ::testing::Test {
 protected:
  TempDir dir;
  FakeDrives machine;
  HANDLE device = INVALID_HANDLE_VALUE;

  void SetUp() override {
    // 1474560 bytes is 80 cylinders × 2 heads × 18 sectors × 512, that is 2880 sectors, all 'z',
    // so any read of it can be checked byte by byte.
    dir.write("a.img", std::string(1474560, 'z'));
    // Drive A is what DOS unit 1 names in the lock requests and what index 0 of vwin32_lockcount
    // counts.
    machine.env["TARNWELL_DRIVE_A"] = dir.file("a.img");
    vwin32_select(true);
    vwin32_reset();
    device = CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, device);
  }
  void TearDown() override {
    CloseHandle(device);
    vwin32_reset();
    vwin32_select(false);
  }

  // Sends one request; returns the block as it came back.
  DIOC_REGISTERS send(DWORD code, DWORD eax, DWORD ebx, DWORD ecx, DWORD edx, BOOL* result = nullptr) {
    // Zeroed so the flags start with carry clear; a reply that leaves the flags alone therefore
    // reads as success through carry().
    DIOC_REGISTERS r{};
    r.reg_EAX = eax;
    r.reg_EBX = ebx;
    r.reg_ECX = ecx;
    r.reg_EDX = edx;
    DWORD returned = 0;
    // The same block is the input and the output buffer, so the emulator's answer overwrites the
    // registers in place; ok reports whether DeviceIoControl itself succeeded, which is separate
    // from the carry flag inside the block.
    const BOOL ok = DeviceIoControl(device, code, &r, sizeof r, &r, sizeof r, &returned, nullptr);
    if (result) *result = ok;
    return r;
  }
  DIOC_REGISTERS lock(DWORD unit, DWORD permissions) {
    // DOS generic IOCTL 440Dh with CX 084Ah locks a logical volume and 086Ah unlocks it; BL is the
    // unit (0 default, 1 = A) and DX the permissions, where 4 is what later lets a format through.
    return send(VWIN32_DIOC_DOS_IOCTL, 0x440D, unit, 0x084A, permissions);
  }
  DIOC_REGISTERS unlock(DWORD unit) { return send(VWIN32_DIOC_DOS_IOCTL, 0x440D, unit, 0x086A, 0); }
  static bool carry(const DIOC_REGISTERS& r) { return r.reg_Flags & CARRY_FLAG; }
  // INT 13h puts its status in AH, bits 8 to 15 of EAX.
  static BYTE ah(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_EAX >> 8); }
};

TEST_F(Vwin32, LocksAreCountedAndHoldTheMedium) {
  EXPECT_FALSE(carry(lock(1, 0)));
  EXPECT_FALSE(carry(lock(1, 4)));
  // Two nested locks on unit 1 count 2 at index 0, and no other drive is touched.
  EXPECT_EQ(2, vwin32_lockcount(0));
  EXPECT_EQ(0, vwin32_lockcount(1));
  // Another writer cannot have the image while it is locked.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA("\\\\.\\A:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(carry(unlock(1)));
  EXPECT_EQ(1, vwin32_lockcount(0));
  EXPECT_FALSE(carry(unlock(1)));
  EXPECT_EQ(0, vwin32_lockcount(0));
  EXPECT_TRUE(carry(unlock(1))) << "nothing left to unlock";
  const HANDLE free = CreateFileA("\\\\.\\A:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, free) << "the last unlock releases the medium";
  CloseHandle(free);
}

TEST_F(Vwin32, RefusesWhatTheServicesRefuse) {
  // Start sector 0, one sector; the buffer is filled in next.
  DISKIO packet{0, 1, 0};
  char sector[512] = {};
  packet.diBuffer = win32_address32(sector);
  const DWORD packetAddress = win32_address32(&packet);
  // 72 zero bytes are 18 four-byte address fields, one per sector of the 18-sector track the
  // format requests ask for.
  static const BYTE table[72] = {};

  // Nothing locked: no medium to reach.
  EXPECT_EQ(0x8002u, send(VWIN32_DIOC_DOS_INT25, 0, packetAddress, 0xFFFF, 0).reg_EAX & 0xFFFF);
  // AH 04h verify, AL one sector, CX cylinder 0 sector 1; without a lock it answers 0x80.
  EXPECT_EQ(0x80, ah(send(VWIN32_DIOC_DOS_INT13, 0x0401, 0, 0x0001, 0)));
  EXPECT_TRUE(carry(lock(3, 0))) << "no drive C: here";
  EXPECT_TRUE(carry(lock(0, 0))) << "no default drive";
  // Drive B is pointed at a folder rather than an image file, so its medium is refused and its
  // count at index 1 stays 0.
  machine.env["TARNWELL_DRIVE_B"] = dir.path();
  EXPECT_TRUE(carry(lock(2, 0))) << "a refused medium cannot be locked";
  EXPECT_EQ(0, vwin32_lockcount(1));

  ASSERT_FALSE(carry(lock(1, 0)));
  EXPECT_EQ(0x03, ah(send(VWIN32_DIOC_DOS_INT13, 0x0512, win32_address32(table), 0, 0))) << "no format lock";
  // A second lock with permission 4 raises the count to 2; the format now gets past the permission
  // check and fails on the table's contents instead.
  ASSERT_FALSE(carry(lock(1, 4)));
  const DIOC_REGISTERS wrongTable = send(VWIN32_DIOC_DOS_INT13, 0x0512, win32_address32(table), 0, 0);
  EXPECT_TRUE(carry(wrongTable));
  EXPECT_EQ(0x01, ah(wrongTable)) << "address fields of another track";
  // Set media type with CH 0x27 and CL 9 is refused with 0x0C, while 0x4F12 below (79 as the last
  // cylinder, 18 sectors) matches the image and succeeds.
  EXPECT_EQ(0x0C, ah(send(VWIN32_DIOC_DOS_INT13, 0x1800, 0, 0x2709, 0))) << "720 KB media type";
  // Two sectors from sector 18, the last of an 18-sector track, run past its end.
  EXPECT_EQ(0x04, ah(send(VWIN32_DIOC_DOS_INT13, 0x0402, 0, 0x0012, 0))) << "verify past the track";
  EXPECT_EQ(0x01, ah(send(VWIN32_DIOC_DOS_INT13, 0x0801, 0, 0x0001, 0))) << "unknown function";
  // Sectors run 0 to 2879, so 2880 is one past the last and answers 0x0408.
  packet.diStartSector = 2880;
  EXPECT_EQ(0x0408u, send(VWIN32_DIOC_DOS_INT25, 0, packetAddress, 0xFFFF, 0).reg_EAX & 0xFFFF);
  packet.diStartSector = 0;
  // CX 1 asks for the register form, which this device refuses with 0x0101.
  EXPECT_EQ(0x0101u, send(VWIN32_DIOC_DOS_INT25, 0, packetAddress, 0x0001, 0).reg_EAX & 0xFFFF)
      << "not the packet form";
  EXPECT_EQ(0x0101u, send(VWIN32_DIOC_DOS_INT25, 0, 0x12345678, 0xFFFF, 0).reg_EAX & 0xFFFF) << "no such address";

  const DIOC_REGISTERS read = send(VWIN32_DIOC_DOS_INT25, 0, packetAddress, 0xFFFF, 0);
  EXPECT_FALSE(carry(read));
  EXPECT_EQ(std::string(512, 'z'), std::string(sector, 512));
  const DIOC_REGISTERS media = send(VWIN32_DIOC_DOS_INT13, 0x1800, 0, 0x4F12, 0);
  EXPECT_FALSE(carry(media));
  // win32_pointer turns the 32-bit value in EDI back into a pointer, and a non-null result means
  // the emulator knows that address.
  EXPECT_NE(nullptr, win32_pointer(media.reg_EDI)) << "ES:DI points at the parameter table";
}

TEST_F(Vwin32, FaultsAnswerInsteadOfTheDevice) {
  ASSERT_FALSE(carry(lock(1, 0)));
  // This fault matches INT 13h function 04h only, lets the first matching request through, fails
  // the next two with carry and code 0x0210, then stops.
  Vwin32Fault failing;
  failing.controlCode = VWIN32_DIOC_DOS_INT13;
  failing.function = 0x04;
  failing.kind = Vwin32Fault::kCarry;
  failing.code = 0x0210;
  failing.count = 2;
  failing.skip = 1;
  vwin32_injectfault(failing);
  // A second fault makes DeviceIoControl itself fail for any INT 25h request, so no register block
  // comes back at all.
  Vwin32Fault dead;
  dead.kind = Vwin32Fault::kDeviceIoControlFails;
  dead.controlCode = VWIN32_DIOC_DOS_INT25;
  vwin32_injectfault(dead);

  EXPECT_FALSE(carry(send(VWIN32_DIOC_DOS_INT13, 0x1800, 0, 0x4F12, 0))) << "another function";
  EXPECT_FALSE(carry(send(VWIN32_DIOC_DOS_INT13, 0x0401, 0, 0x0001, 0))) << "skipped";
  for (int i = 0; i < 2; ++i) {
    const DIOC_REGISTERS r = send(VWIN32_DIOC_DOS_INT13, 0x0401, 0, 0x0001, 0);
    EXPECT_TRUE(carry(r));
    // 0x0210 shifted left 8 is 0x021000; AL keeps the request's 0x01, giving 0x021001.
    EXPECT_EQ(0x021001u, r.reg_EAX & 0xFFFFFF) << "the code lands in bits 8 to 23";
  }
  EXPECT_FALSE(carry(send(VWIN32_DIOC_DOS_INT13, 0x0401, 0, 0x0001, 0))) << "used up";
  BOOL result = TRUE;
  // The packet address 0 never matters here because the call fails before it is used; result gets
  // FALSE, and the emulator's request log marks that last entry as faulted.
  send(VWIN32_DIOC_DOS_INT25, 0, 0, 0xFFFF, 0, &result);
  EXPECT_FALSE(result);
  EXPECT_TRUE(vwin32_requests().back().faulted);
}

// The program carries no device of its own: on the 9x family without the
// emulation nothing opens.
TEST_F(Vwin32, NothingStandsBehindItUntilATestPutsItIn) {
  // With no device registered, the open fails even though SetUp opened one earlier, and the error
  // left is ERROR_FILE_NOT_FOUND.
  win32_setvwin32device_for_testing(nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(Vwin32, OnlyOnThe9xFamily) {
  // Outside the 9x family a new open fails, but the handle SetUp opened still answers and refuses
  // control code 9 and a 20-byte block shorter than DIOC_REGISTERS.
  win32_select9xfamily_for_testing(false);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  DIOC_REGISTERS r{};
  DWORD returned;
  EXPECT_FALSE(DeviceIoControl(device, 9, &r, sizeof r, &r, sizeof r, &returned, nullptr)) << "unknown control code";
  EXPECT_FALSE(DeviceIoControl(device, 1, &r, 20, &r, 20, &returned, nullptr)) << "short register block";
}

}  // namespace
