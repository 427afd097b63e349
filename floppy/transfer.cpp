// Sector transfer: runs of whole sectors on one track, each write checked.
#include <cstring>

#include "floppy/floppydisk.h"
#include "floppy/vwin32request.h"
#include "platform/win32/kernel.h"

bool CFloppyDisk::cfd_writesectors(DWORD first, WORD count, void* buffer) {
  return cfd_transfer(first, count, buffer, true);
}

bool CFloppyDisk::cfd_readsectors(DWORD first, WORD count, void* buffer) {
  return cfd_transfer(first, count, buffer, false);
}

bool CFloppyDisk::cfd_sectortochs(DWORD n, DWORD* cylinder, BYTE* sector, BYTE* head) {
  if (!opened) {
    status = CFD_NOTOPEN;
    return false;
  }
  *cylinder = n / CFD_SECTORSPERCYLINDER;
  *head = static_cast<BYTE>((n % CFD_SECTORSPERCYLINDER) / CFD_SECTORSPERTRACK);
  *sector = static_cast<BYTE>((n % CFD_SECTORSPERCYLINDER) % CFD_SECTORSPERTRACK + 1);
  return true;
}

bool CFloppyDisk::cfd_transfer(DWORD first, WORD count, void* buffer, bool write) {
  if (!opened) {
    status = CFD_NOTOPEN;
    return false;
  }
  // Within one track and within the disk (first > 2,880 must not wrap the sum).
  if (first % CFD_SECTORSPERTRACK + count > CFD_SECTORSPERTRACK || first > CFD_SECTORS || first + count > CFD_SECTORS) {
    status = CFD_BADARGUMENT;
    return false;
  }
  const DWORD bytes = DWORD{count} * CFD_SECTORSIZE;  // at most one track

  if (ntfamily) {
    DWORD moved = 0;
    if (SetFilePointer(handle, static_cast<LONG>(first * CFD_SECTORSIZE), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER) {
      status = CFD_SEEKFAILED;
      return false;
    }
    // What was written, to hold the read-back against.
    BYTE written[CFD_TRACKSIZE];
    if (write) {
      std::memcpy(written, buffer, bytes);
      if (!WriteFile(handle, buffer, bytes, &moved, nullptr) || moved != bytes) {
        status = CFD_WRITEFAILED;
        return false;
      }
      if (SetFilePointer(handle, static_cast<LONG>(first * CFD_SECTORSIZE), nullptr, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER) {
        status = CFD_SEEKFAILED;
        return false;
      }
    }
    if (!ReadFile(handle, buffer, bytes, &moved, nullptr) || moved != bytes) {
      status = CFD_READFAILED;
      return false;
    }
    // A read-back that differs from what was written is a failed write, even
    // though both requests succeeded.
    if (write && std::memcmp(written, buffer, bytes) != 0) {
      status = CFD_READFAILED;
      return false;
    }
    status = CFD_OK;
    return true;
  }

  // 9x family: absolute disk read or write, then a BIOS verify of a write.
  DISKIO packet;
  const bool moved = vwin32_retryrequest(handle, write ? VWIN32_DIOC_DOS_INT26 : VWIN32_DIOC_DOS_INT25, &status,
                                         [&](DIOC_REGISTERS& r) {
                                           packet.diStartSector = first;
                                           packet.diSectors = count;
                                           packet.diBuffer = win32_address32(buffer);
                                           r.reg_EAX = drive;
                                           r.reg_EBX = win32_address32(&packet);
                                           r.reg_ECX = 0xFFFF;
                                         });
  if (!moved) return false;
  if (!write) {
    status = CFD_OK;
    return true;
  }
  DWORD cylinder = 0;
  BYTE sector = 0, head = 0;
  cfd_sectortochs(first, &cylinder, &sector, &head);
  const bool verified = vwin32_retryrequest(handle, VWIN32_DIOC_DOS_INT13, &status, [&](DIOC_REGISTERS& r) {
    r.reg_EAX = 0x0400u + count;
    r.reg_ECX = cylinder * 256 + sector;
    r.reg_EDX = head * 256u + drive;
    r.reg_EBX = 0;
  });
  if (!verified) return false;
  status = CFD_OK;
  return true;
}
