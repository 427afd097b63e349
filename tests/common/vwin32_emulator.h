// The VWIN32 device of the 9x family, emulated over the drive map: INT 21h
// 440Dh lock and unlock of a logical volume (counted), INT 25h and 26h with
// DISKIO packets, and INT 13h verify (04h), format track (05h, reading the
// address-field table) and set media type for format (18h). A drive's medium
// is opened by its first lock and released when its last lock goes; disk
// requests on a drive that is not locked answer "not ready".
//
// Only the tests carry it: vwin32_select(true) makes GetVersion report the 9x
// family and puts it in behind "\\.\vwin32" (kernel_object.h).
#pragma once

#include <vector>

#include "platform/win32/kernel.h"

// BIOS codes the emulator answers with (in AH).
constexpr BYTE kBiosBadCommand = 0x01;
constexpr BYTE kBiosWriteProtected = 0x03;
constexpr BYTE kBiosSectorNotFound = 0x04;
constexpr BYTE kBiosMediaTypeNotFound = 0x0C;
constexpr BYTE kBiosCrcError = 0x10;
constexpr BYTE kBiosControllerFailure = 0x20;
constexpr BYTE kBiosNotReady = 0x80;

// A fault answers the next matching requests instead of the device.
struct Vwin32Fault {
  enum Kind {
    kCarry,                 // carry set, code in bits 8 to 23 of EAX
    kNoCarry,               // carry clear, code in bits 8 to 23 of EAX
    kDeviceIoControlFails,  // DeviceIoControl returns FALSE; the block comes back clean
  };
  DWORD controlCode = 0;  // VWIN32_DIOC_DOS_...; 0 matches every request
  BYTE function = 0;      // INT 13h function (AH); 0 matches every function
  Kind kind = kCarry;
  WORD code = 0;  // AH in the low byte, the byte above AH in the high byte
  int count = 1;  // how many matching requests it answers
  int skip = 0;   // matching requests let through before it answers
};

// One request as the device saw it.
struct Vwin32Request {
  DWORD controlCode = 0;
  DIOC_REGISTERS in{}, out{};
  BOOL result = FALSE;
  bool faulted = false;
  bool hasPacket = false;
  DISKIO packet{};                  // INT 25h/26h: the packet as read
  std::vector<BYTE> addressFields;  // INT 13h 05h: the table as read (4 bytes a sector)
};

// Switches the kernel stand-in to the 9x family with this device (true), or
// back to the NT family without it (false).
void vwin32_select(bool on);

// Faults are used in the order they were added.
void vwin32_injectfault(const Vwin32Fault& fault);
const std::vector<Vwin32Request>& vwin32_requests();
// Locks held on drive 0 (A:) or 1 (B:).
int vwin32_lockcount(int drive);
// Forgets faults and requests and releases every lock and medium.
void vwin32_reset();
