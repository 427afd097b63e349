// Track formatting and the media check.
#include <memory>

#include "floppy/floppydisk.h"
#include "floppy/vwin32request.h"
#include "platform/win32/kernel.h"
#include "support/disk_geometry.h"
#include "support/littleendian.h"

namespace {

struct BufferRelease {
  void operator()(BYTE* block) const { cfd_freebuffer(block); }
};
using TransferBuffer = std::unique_ptr<BYTE, BufferRelease>;

constexpr DWORD kBadTrackListSize = 1024;

}  // namespace

bool CFloppyDisk::cfd_formattrack(BYTE cylinder, BYTE head) {
  const TransferBuffer addressFields(cfd_allocbuffer(4 * CFD_SECTORSPERTRACK));
  if (!addressFields) {
    status = CFD_NOBUFFER;
    return false;
  }
  if (!opened) {
    status = CFD_NOTOPEN;
    return false;
  }
  if (cylinder >= CFD_CYLINDERS || head >= CFD_HEADS) {
    status = CFD_BADARGUMENT;
    return false;
  }

  if (ntfamily) {
    FORMAT_EX_PARAMETERS_18 parameters = {};
    parameters.MediaType = F3_1Pt44_512;
    parameters.StartCylinderNumber = parameters.EndCylinderNumber = cylinder;
    parameters.StartHeadNumber = parameters.EndHeadNumber = head;
    parameters.FormatGapLength = kFloppy1440.formatGap;
    parameters.SectorsPerTrack = CFD_SECTORSPERTRACK;
    for (WORD i = 0; i < CFD_SECTORSPERTRACK; ++i) parameters.SectorNumber[i] = static_cast<WORD>(i + 1);
    BYTE badTracks[kBadTrackListSize];
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_DISK_FORMAT_TRACKS_EX, &parameters, sizeof parameters, badTracks,
                                    sizeof badTracks, &returned, nullptr);
    // Success means no bad track either.
    if (!ok || returned != 0) {
      status = CFD_FORMATFAILED;
      return false;
    }
    status = CFD_OK;
    return true;
  }

  BYTE* field = addressFields.get();
  for (BYTE sector = 1; sector <= CFD_SECTORSPERTRACK; ++sector, field += 4) {
    field[0] = cylinder;
    field[1] = head;
    field[2] = sector;
    field[3] = kFloppy1440.sectorSizeCode();  // 512-byte sectors
  }
  return vwin32_retryrequest(handle, VWIN32_DIOC_DOS_INT13, &status, [&](DIOC_REGISTERS& r) {
    r.reg_EAX = 0x0500u + CFD_SECTORSPERTRACK;
    r.reg_ECX = cylinder * 256u;
    r.reg_EDX = head * 256u + drive;
    r.reg_EBX = win32_address32(addressFields.get());
  });
}

bool CFloppyDisk::cfd_prepareformat() {
  if (!opened) {
    status = CFD_NOTOPEN;
    return false;
  }
  if (ntfamily) return true;
  DIOC_REGISTERS registers = {};
  registers.reg_EAX = 0x1800;
  registers.reg_ECX = (CFD_CYLINDERS - 1) * 256 + CFD_SECTORSPERTRACK;
  registers.reg_EDX = drive;
  DWORD returned = 0;
  if (!DeviceIoControl(handle, VWIN32_DIOC_DOS_INT13, &registers, sizeof registers, &registers, sizeof registers,
                       &returned, nullptr) ||
      (registers.reg_EAX & 0xFF00) != 0) {
    status = CFD_FORMATFAILED;
    return false;
  }
  return true;
}

bool CFloppyDisk::cfd_checkmedia() {
  const TransferBuffer sector(cfd_allocbuffer(CFD_SECTORSIZE));
  if (!sector) {
    status = CFD_NOBUFFER;
    return false;
  }
  if (!opened) {
    status = CFD_NOTOPEN;
    return false;
  }
  if (!cfd_readsectors(0, 1, sector.get())) return false;
  if (!cfd_checkbootsector(sector.get())) {
    status = CFD_NOTBOOTSECTOR;
    return false;
  }
  status = CFD_OK;
  return true;
}

bool CFloppyDisk::cfd_checkbootsector(const BYTE* sector) {
  const bool ok = readLittleEndian16(sector + 0x0B) == CFD_SECTORSIZE &&
                  readLittleEndian16(sector + 0x13) == CFD_SECTORS && sector[0x15] == kFloppy1440.mediaByte &&
                  readLittleEndian16(sector + 0x18) == CFD_SECTORSPERTRACK &&
                  readLittleEndian16(sector + 0x1A) == CFD_HEADS && sector[510] == 0x55 && sector[511] == 0xAA;
  if (!ok) status = CFD_NOTBOOTSECTOR;
  return ok;
}
