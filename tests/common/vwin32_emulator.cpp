#include "tests/common/vwin32_emulator.h"

#include <cstring>
#include <deque>
#include <memory>

#include "platform/linux/medium.h"
#include "platform/win32/kernel_object.h"
#include "support/disk_geometry.h"

namespace {

constexpr DiskGeometry kDisk = kFloppy1440;
constexpr DWORD kSectors = kDisk.sectors(), kSectorSize = kDisk.sectorSize, kSectorsPerTrack = kDisk.sectorsPerTrack;
constexpr DWORD kFormatPermission = 0x0004;  // DX bit 2 of a lock: formatting allowed

struct EmulatedDrive {
  std::unique_ptr<Medium> medium;  // open while locked
  std::vector<DWORD> permissions;  // one entry per lock held, newest last
  bool formatAllowed() const {
    for (DWORD p : permissions)
      if (p & kFormatPermission) return true;
    return false;
  }
};

struct Device {
  EmulatedDrive drives[2];
  std::deque<Vwin32Fault> faults;
  std::vector<Vwin32Request> requests;
};
Device& device() {
  static Device d;
  return d;
}

BYTE al(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_EAX); }
BYTE ah(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_EAX >> 8); }
BYTE cl(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_ECX); }
BYTE ch(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_ECX >> 8); }
BYTE dl(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_EDX); }
BYTE dh(const DIOC_REGISTERS& r) { return static_cast<BYTE>(r.reg_EDX >> 8); }

void setCarry(DIOC_REGISTERS& r, bool carry) {
  r.reg_Flags = carry ? (r.reg_Flags | CARRY_FLAG) : (r.reg_Flags & ~CARRY_FLAG);
}
// bits 8 to 23 of EAX
void setCode(DIOC_REGISTERS& r, WORD code) { r.reg_EAX = (r.reg_EAX & 0xFF0000FFu) | (DWORD{code} << 8); }
// A DOS service: error code in AX with the carry set.
void dosResult(DIOC_REGISTERS& r, WORD ax) {
  if (ax) r.reg_EAX = (r.reg_EAX & 0xFFFF0000u) | ax;
  setCarry(r, ax != 0);
}
// A BIOS service: status in AH, carry set when it is not 0.
void biosResult(DIOC_REGISTERS& r, BYTE status) {
  r.reg_EAX = (r.reg_EAX & 0xFFFF00FFu) | (DWORD{status} << 8);
  setCarry(r, status != 0);
}

// INT 21h, AX = 440Dh, CH = 08h: lock (CL = 4Ah) and unlock (CL = 6Ah) logical volume.
void dosIoctl(DIOC_REGISTERS& r) {
  const WORD ax = static_cast<WORD>(r.reg_EAX), cx = static_cast<WORD>(r.reg_ECX);
  const BYTE unit = static_cast<BYTE>(r.reg_EBX);  // 1 = A:, 2 = B:
  if (ax != 0x440D || (cx != 0x084A && cx != 0x086A)) return dosResult(r, 0x0001);
  if (unit < 1 || unit > 2) return dosResult(r, 0x000F);
  EmulatedDrive& drive = device().drives[unit - 1];
  if (cx == 0x086A) {
    if (drive.permissions.empty()) return dosResult(r, 0x0001);
    drive.permissions.pop_back();
    if (drive.permissions.empty()) drive.medium.reset();
    return dosResult(r, 0);
  }
  if (!drive.medium) {
    DrivePath path;
    int error = 0;
    if (!linux_drivepath(unit - 1, &path)) return dosResult(r, 0x000F);
    drive.medium = Medium::open(path, true, &error);
    if (!drive.medium) return dosResult(r, 0x0005);
  }
  drive.permissions.push_back(static_cast<WORD>(r.reg_EDX));
  dosResult(r, 0);
}

// INT 25h / 26h in the packet form (CX = FFFFh): AL = drive, EBX = DISKIO.
void absoluteDisk(DIOC_REGISTERS& r, bool write, const DISKIO* packet) {
  const BYTE drive = al(r);
  if (drive > 1 || static_cast<WORD>(r.reg_ECX) != 0xFFFF || !packet) return dosResult(r, 0x0101);
  Medium* medium = device().drives[drive].medium.get();
  if (!medium) return dosResult(r, 0x8002);
  if (packet->diStartSector > kSectors || packet->diSectors > kSectors - packet->diStartSector)
    return dosResult(r, 0x0408);
  const std::size_t size = std::size_t{packet->diSectors} * kSectorSize;
  void* buffer = win32_pointer(packet->diBuffer);
  if (!buffer && size) return dosResult(r, 0x0101);
  std::size_t done = 0;
  if (medium->seek(std::uint64_t{packet->diStartSector} * kSectorSize) != 0) return dosResult(r, 0x0408);
  if (write) {
    if (medium->write(buffer, size, &done) != 0 || done != size) return dosResult(r, 0x200A);
  } else {
    if (medium->read(buffer, size, &done) != 0 || done != size) return dosResult(r, 0x1004);
  }
  dosResult(r, 0);
}

bool addressFieldsRight(const std::vector<BYTE>& table, BYTE cylinder, BYTE head) {
  bool seen[kSectorsPerTrack + 1] = {};
  for (std::size_t i = 0; i + 3 < table.size(); i += 4) {
    const BYTE sector = table[i + 2];
    if (table[i] != cylinder || table[i + 1] != head || table[i + 3] != kDisk.sectorSizeCode() || sector < 1 ||
        sector > kSectorsPerTrack || seen[sector])
      return false;
    seen[sector] = true;
  }
  return table.size() == 4 * kSectorsPerTrack;
}

void biosDisk(DIOC_REGISTERS& r, const std::vector<BYTE>& addressFields) {
  const BYTE function = ah(r), drive = dl(r);
  if (drive > 1) return biosResult(r, kBiosBadCommand);
  EmulatedDrive& state = device().drives[drive];
  switch (function) {
    case 0x04: {  // verify sectors: AL count, CH cylinder, CL sector, DH head
      if (!state.medium) return biosResult(r, kBiosNotReady);
      const BYTE count = al(r), sector = cl(r), cylinder = ch(r), head = dh(r);
      if (count == 0) return biosResult(r, 0);
      if (cylinder >= kDisk.cylinders || head >= kDisk.heads || sector < 1 ||
          DWORD{sector} + count - 1 > kSectorsPerTrack)
        return biosResult(r, kBiosSectorNotFound);
      const DWORD first = (DWORD{cylinder} * kDisk.heads + head) * kSectorsPerTrack + sector - 1;
      std::vector<BYTE> data(std::size_t{count} * kSectorSize);
      std::size_t done = 0;
      if (state.medium->seek(std::uint64_t{first} * kSectorSize) != 0 ||
          state.medium->read(data.data(), data.size(), &done) != 0 || done != data.size())
        return biosResult(r, kBiosCrcError);
      return biosResult(r, 0);
    }
    case 0x05: {  // format track: AL sectors, CH cylinder, DH head, EBX address fields
      if (!state.medium) return biosResult(r, kBiosNotReady);
      if (!state.formatAllowed()) return biosResult(r, kBiosWriteProtected);
      const BYTE cylinder = ch(r), head = dh(r);
      if (al(r) != kSectorsPerTrack || cylinder >= kDisk.cylinders || head >= kDisk.heads)
        return biosResult(r, kBiosBadCommand);
      if (!addressFieldsRight(addressFields, cylinder, head)) return biosResult(r, kBiosBadCommand);
      std::vector<WORD> bad;
      if (state.medium->formatTracks(cylinder, cylinder, head, head, &bad) != 0)
        return biosResult(r, kBiosMediaTypeNotFound);
      return biosResult(r, bad.empty() ? 0 : kBiosControllerFailure);
    }
    case 0x18: {  // set media type for format: CH last cylinder, CL sectors per track
      // The diskette parameter table of the medium: step rate and head unload,
      // head load, motor-off delay, then the medium's own values, then the
      // drive's head settle and motor start times.
      static const BYTE parameters[11] = {0xDF,
                                          0x02,
                                          0x25,
                                          kDisk.sectorSizeCode(),
                                          static_cast<BYTE>(kSectorsPerTrack),
                                          kDisk.gap,
                                          0xFF,
                                          kDisk.formatGap,
                                          kDisk.filler,
                                          0x0F,
                                          0x08};
      if (ch(r) != kDisk.cylinders - 1 || cl(r) != kSectorsPerTrack) return biosResult(r, kBiosMediaTypeNotFound);
      r.reg_EDI = win32_address32(parameters);
      return biosResult(r, 0);
    }
    default: return biosResult(r, kBiosBadCommand);
  }
}

bool takeFault(DWORD code, BYTE function, Vwin32Fault* fault) {
  auto& faults = device().faults;
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->controlCode && it->controlCode != code) continue;
    if (it->function && (code != VWIN32_DIOC_DOS_INT13 || it->function != function)) continue;
    if (it->skip > 0) {
      --it->skip;
      return false;
    }
    *fault = *it;
    if (--it->count <= 0) faults.erase(it);
    return true;
  }
  return false;
}

class Vwin32Device : public KernelObject {
 public:
  BOOL control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (!in || !out || inSize < sizeof(DIOC_REGISTERS) || outSize < sizeof(DIOC_REGISTERS)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Vwin32Request request;
    request.controlCode = code;
    std::memcpy(&request.in, in, sizeof request.in);
    DIOC_REGISTERS r = request.in;

    // What the request points at, read as the device reads it.
    const DISKIO* packet = nullptr;
    if (code == VWIN32_DIOC_DOS_INT25 || code == VWIN32_DIOC_DOS_INT26) {
      packet = static_cast<const DISKIO*>(win32_pointer(r.reg_EBX));
      if (packet) {
        request.hasPacket = true;
        std::memcpy(&request.packet, packet, sizeof request.packet);
      }
    }
    if (code == VWIN32_DIOC_DOS_INT13 && ah(r) == 0x05) {
      if (const BYTE* table = static_cast<const BYTE*>(win32_pointer(r.reg_EBX)))
        request.addressFields.assign(table, table + 4 * std::size_t{al(r)});
    }

    Vwin32Fault fault;
    request.result = TRUE;
    if (code < VWIN32_DIOC_DOS_IOCTL || code > VWIN32_DIOC_DOS_INT13) {
      request.result = FALSE;
    } else if (takeFault(code, code == VWIN32_DIOC_DOS_INT13 ? ah(r) : 0, &fault)) {
      request.faulted = true;
      if (fault.kind == Vwin32Fault::kDeviceIoControlFails) {
        request.result = FALSE;
        setCode(r, 0);  // a block that looks like success: only the result may count
        setCarry(r, false);
      } else {
        setCode(r, fault.code);
        setCarry(r, fault.kind == Vwin32Fault::kCarry);
      }
    } else if (code == VWIN32_DIOC_DOS_IOCTL) {
      dosIoctl(r);
    } else if (code == VWIN32_DIOC_DOS_INT13) {
      biosDisk(r, request.addressFields);
    } else {
      absoluteDisk(r, code == VWIN32_DIOC_DOS_INT26, request.hasPacket ? &request.packet : nullptr);
    }

    request.out = r;
    device().requests.push_back(request);
    if (!request.result) {
      if (request.faulted) std::memcpy(out, &r, sizeof r);
      SetLastError(request.faulted ? ERROR_GEN_FAILURE : ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    std::memcpy(out, &r, sizeof r);
    *returned = sizeof r;
    return TRUE;
  }
};

}  // namespace

static std::unique_ptr<KernelObject> vwin32_opendevice() { return std::make_unique<Vwin32Device>(); }

void vwin32_select(bool on) {
  win32_select9xfamily_for_testing(on);
  win32_setvwin32device_for_testing(on ? vwin32_opendevice : nullptr);
}

void vwin32_injectfault(const Vwin32Fault& fault) {
  if (fault.count > 0) device().faults.push_back(fault);
}

const std::vector<Vwin32Request>& vwin32_requests() { return device().requests; }

int vwin32_lockcount(int drive) {
  return drive == 0 || drive == 1 ? static_cast<int>(device().drives[drive].permissions.size()) : 0;
}

void vwin32_reset() {
  Device& d = device();
  d.faults.clear();
  d.requests.clear();
  for (EmulatedDrive& drive : d.drives) {
    drive.permissions.clear();
    drive.medium.reset();
  }
}
