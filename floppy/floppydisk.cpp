// The device object: opening, locking and closing a floppy drive.
#include "floppy/floppydisk.h"

#include "floppy/vwin32request.h"
#include "platform/win32/kernel.h"

namespace {

constexpr WORD kLockVolume = 0x084A;    // CH = 08h disk drive, CL = 4Ah lock logical volume
constexpr WORD kUnlockVolume = 0x086A;  // CL = 6Ah unlock logical volume
constexpr DWORD kFormatLock = 4;        // DX permission bit: formatting allowed

// INT 21h, AX = 440Dh, on drive index + 1 at lock level 0; one attempt.
bool volumeRequest(HANDLE vwin32, BYTE drive, WORD minor, DWORD permissions) {
  DIOC_REGISTERS registers = {};
  registers.reg_EAX = 0x440D;
  registers.reg_ECX = minor;
  registers.reg_EBX = drive + 1u;
  registers.reg_EDX = permissions;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(vwin32, VWIN32_DIOC_DOS_IOCTL, &registers, sizeof registers, &registers,
                                  sizeof registers, &returned, nullptr);
  return ok && !(registers.reg_Flags & CARRY_FLAG);
}

bool volumeControl(HANDLE volume, DWORD code) {
  DWORD returned = 0;
  return DeviceIoControl(volume, code, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
}

}  // namespace

CFloppyDisk::CFloppyDisk() : opened(false), ntfamily((GetVersion() & 0x80000000u) == 0) {}

CFloppyDisk::~CFloppyDisk() {
  if (opened) cfd_close();
}

bool CFloppyDisk::cfd_open(BYTE index) {
  if (opened) {
    status = CFD_ALREADYOPEN;
    return false;
  }
  if (index > 1) {
    status = CFD_BADARGUMENT;
    return false;
  }
  HANDLE device;
  if (ntfamily) {
    device = CreateFileA(index == 0 ? "\\\\.\\A:" : "\\\\.\\B:", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      status = CFD_OPENFAILED;
      return false;
    }
    if (!volumeControl(device, FSCTL_LOCK_VOLUME)) {
      CloseHandle(device);
      status = CFD_OPENFAILED;
      return false;
    }
  } else {
    device = CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      status = CFD_OPENFAILED;
      return false;
    }
    if (!volumeRequest(device, index, kLockVolume, 0)) {
      CloseHandle(device);
      status = CFD_OPENFAILED;
      return false;
    }
    if (!volumeRequest(device, index, kLockVolume, kFormatLock)) {
      // Give back the level-0 lock taken above: it would otherwise stay counted
      // against the volume after the handle is gone.
      volumeRequest(device, index, kUnlockVolume, 0);
      CloseHandle(device);
      status = CFD_OPENFAILED;
      return false;
    }
  }
  handle = device;
  drive = index;
  opened = true;
  status = CFD_OK;
  return true;
}

bool CFloppyDisk::cfd_opentarget(const char* name, bool write) {
  if (opened) {
    status = CFD_ALREADYOPEN;
    return false;
  }
  if (!ntfamily || !name || !*name) {
    status = CFD_BADARGUMENT;
    return false;
  }
  const HANDLE device =
      write ? CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr)
            : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    status = CFD_OPENFAILED;
    return false;
  }
  if (!volumeControl(device, FSCTL_LOCK_VOLUME)) {
    CloseHandle(device);
    status = CFD_OPENFAILED;
    return false;
  }
  handle = device;
  drive = 0;
  opened = true;
  status = CFD_OK;
  return true;
}

bool CFloppyDisk::cfd_close() {
  if (!opened) {
    status = CFD_NOTOPEN;
    return false;
  }
  if (ntfamily) {
    volumeControl(handle, FSCTL_DISMOUNT_VOLUME);
    volumeControl(handle, FSCTL_UNLOCK_VOLUME);
  } else {
    // cfd_open took two locks (plain and format); each needs its own unlock.
    volumeRequest(handle, drive, kUnlockVolume, 0);
    volumeRequest(handle, drive, kUnlockVolume, 0);
  }
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  opened = false;
  status = CFD_OK;
  return true;
}
