#include "platform/win32/ufi.h"

#include <scsi/sg.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/syscalls.h"
#include "support/disk_geometry.h"

namespace {

constexpr BYTE kFormatUnit = 0x04;
// Byte 1: FmtData (a parameter list follows), CmpList clear, defect list
// format 111b.
constexpr BYTE kFormatData = 0x17;
// Defect list header, byte 1: FOV (the bits after it count), DCRT (no
// certification) and SingleTrack; bit 0 is the side.
constexpr BYTE kSingleTrack = 0xB0;
constexpr unsigned kBlocks = kFloppy1440.sectors(), kBlockLength = kFloppy1440.sectorSize;
constexpr unsigned kTimeoutMs = 60 * 1000;  // a track takes about a second; slow drives retry

}  // namespace

UfiFormatRequest ufi_formatrequest(unsigned cylinder, unsigned head) {
  UfiFormatRequest r{};
  r.command[0] = kFormatUnit;
  r.command[1] = kFormatData;
  r.command[2] = static_cast<BYTE>(cylinder);  // the track
  r.command[7] = 0;                            // parameter list length, big-endian
  r.command[8] = sizeof r.parameters;
  r.parameters[1] = static_cast<BYTE>(kSingleTrack | (head & 1));
  r.parameters[3] = 8;  // one format descriptor of 8 bytes follows
  r.parameters[4] = static_cast<BYTE>(kBlocks >> 24);
  r.parameters[5] = static_cast<BYTE>(kBlocks >> 16);
  r.parameters[6] = static_cast<BYTE>(kBlocks >> 8);
  r.parameters[7] = static_cast<BYTE>(kBlocks);
  r.parameters[9] = static_cast<BYTE>(kBlockLength >> 16);
  r.parameters[10] = static_cast<BYTE>(kBlockLength >> 8);
  r.parameters[11] = static_cast<BYTE>(kBlockLength);
  return r;
}

int ufi_formattrack(int fd, unsigned cylinder, unsigned head) {
  UfiFormatRequest request = ufi_formatrequest(cylinder, head);
  BYTE sense[32] = {};
  sg_io_hdr_t io;
  std::memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_TO_DEV;
  io.cmd_len = sizeof request.command;
  io.cmdp = request.command;
  io.dxfer_len = sizeof request.parameters;
  io.dxferp = request.parameters;
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = kTimeoutMs;
  if (win32_syscalls().ioctl(fd, SG_IO, &io) != 0) return errno;
  if (io.status != 0 || io.host_status != 0 || io.driver_status != 0) return EIO;
  return 0;
}
