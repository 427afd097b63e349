#include "platform/linux/ufi.h"

#include <scsi/sg.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/syscalls.h"
#include "support/disk_geometry.h"

namespace {

constexpr std::uint8_t kTestUnitReady = 0x00, kFormatUnit = 0x04, kRead10 = 0x28;
// Byte 1: FmtData (a parameter list follows), CmpList clear, defect list
// format 111b.
constexpr std::uint8_t kFormatData = 0x17;
// Defect list header, byte 1: FOV (the bits after it count), DCRT (no
// certification) and SingleTrack; bit 0 is the side.
constexpr std::uint8_t kSingleTrack = 0xB0;
// READ(10) byte 1: Force Unit Access, the data comes from the medium.
constexpr std::uint8_t kForceUnitAccess = 0x08;
constexpr unsigned kBlocks = kFloppy1440.sectors(), kBlockLength = kFloppy1440.sectorSize;
constexpr unsigned kBlocksPerCylinder = kFloppy1440.sectorsPerTrack * kFloppy1440.heads;
// The kernel's disk driver sends the last 8 blocks of a USB disk one by one.
constexpr unsigned kLastBuggyBlocks = 8;
// A track takes about a second to format; slow drives retry on their own.
constexpr unsigned kTimeoutMs = 60 * 1000;

// Sense keys, SCSI status and transport status of the pass-through.
constexpr std::uint8_t kNoSense = 0x0, kRecoveredError = 0x1, kNotReady = 0x2, kMediumError = 0x3, kHardwareError = 0x4,
                       kIllegalRequest = 0x5, kUnitAttention = 0x6, kDataProtect = 0x7;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kMediumMayHaveChanged = 0x28;  // ASC of a UNIT ATTENTION
constexpr unsigned short kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03;
constexpr unsigned short kDriverSense = 0x08;

std::string hex2(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

std::string where(std::uint32_t block) {
  const unsigned cylinder = block / kBlocksPerCylinder;
  const unsigned head = block % kBlocksPerCylinder / kFloppy1440.sectorsPerTrack;
  return "cylinder " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

UfiResult disconnected() { return UfiResult{ENODEV, "the drive was disconnected"}; }

struct Command {
  const std::uint8_t* block;
  std::size_t blockLength;
  int direction;  // SG_DXFER_NONE, _TO_DEV or _FROM_DEV
  void* data;
  std::size_t dataLength;
  std::uint32_t firstBlock;  // where a failure without a block number is placed
};

// One command, judged by its whole answer. *unitAttention: the drive
// answered UNIT ATTENTION; *changed: for a disk change (ASC 28h).
UfiResult sendOnce(int fd, const Command& c, bool* unitAttention, bool* changed) {
  std::uint8_t sense[32] = {};
  sg_io_hdr_t io;
  std::memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.dxfer_direction = c.direction;
  io.cmd_len = static_cast<unsigned char>(c.blockLength);
  io.cmdp = const_cast<std::uint8_t*>(c.block);
  io.dxfer_len = static_cast<unsigned>(c.dataLength);
  io.dxferp = c.data;
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = kTimeoutMs;
  *unitAttention = *changed = false;
  if (linux_syscalls().ioctl(fd, SG_IO, &io) != 0) {
    const int error = errno;
    // The device node outlives a drive that was unplugged.
    if (error == ENODEV || error == ENXIO) return disconnected();
    return UfiResult{error, "", true};
  }
  if (io.host_status == kDidNoConnect) return disconnected();
  if (io.host_status == kDidTimeOut) return UfiResult{ETIMEDOUT, "the drive did not answer in time", true};
  if (io.host_status == kDidBusBusy) return UfiResult{EBUSY, "the drive is busy", true};
  const bool checked = io.status == kCheckCondition || (io.driver_status & 0x0F) == kDriverSense;
  if (checked) {
    const UfiSense parsed = ufi_parsesense(sense, io.sb_len_wr);
    *unitAttention = parsed.valid && parsed.key == kUnitAttention;
    *changed = *unitAttention && parsed.asc == kMediumMayHaveChanged;
    UfiResult result = ufi_sensecause(parsed, c.firstBlock);
    if (result.error) return result;
  } else if (io.status != 0 || io.host_status != 0 || (io.driver_status & 0x0F) != 0) {
    return UfiResult{EIO,
                     "the drive failed the command (status " + hex2(io.status) + ", host status " +
                         hex2(io.host_status) + ", driver status " + hex2(io.driver_status) + ")",
                     io.host_status != 0};
  }
  // All that was asked must have moved: a short transfer is no success.
  if (c.dataLength && io.resid != 0) {
    const long moved = static_cast<long>(c.dataLength) - io.resid;
    return UfiResult{EIO, "the drive moved " + std::to_string(moved < 0 ? 0 : moved) + " of " +
                              std::to_string(c.dataLength) + " bytes"};
  }
  return UfiResult{};
}

UfiResult send(int fd, const Command& c, UfiDiskChange change) {
  bool unitAttention = false, changed = false;
  UfiResult result = sendOnce(fd, c, &unitAttention, &changed);
  if (changed && change == UfiDiskChange::kFail) return result;           // "the disk was changed"
  if (unitAttention) result = sendOnce(fd, c, &unitAttention, &changed);  // reported once, then cleared
  return result;
}

}  // namespace

UfiFormatRequest ufi_formatrequest(unsigned cylinder, unsigned head) {
  UfiFormatRequest r{};
  r.command[0] = kFormatUnit;
  r.command[1] = kFormatData;
  r.command[2] = static_cast<std::uint8_t>(cylinder);  // the track
  r.command[7] = 0;                                    // parameter list length, big-endian
  r.command[8] = sizeof r.parameters;
  r.parameters[1] = static_cast<std::uint8_t>(kSingleTrack | (head & 1));
  r.parameters[3] = 8;  // one format descriptor of 8 bytes follows
  r.parameters[4] = static_cast<std::uint8_t>(kBlocks >> 24);
  r.parameters[5] = static_cast<std::uint8_t>(kBlocks >> 16);
  r.parameters[6] = static_cast<std::uint8_t>(kBlocks >> 8);
  r.parameters[7] = static_cast<std::uint8_t>(kBlocks);
  r.parameters[9] = static_cast<std::uint8_t>(kBlockLength >> 16);
  r.parameters[10] = static_cast<std::uint8_t>(kBlockLength >> 8);
  r.parameters[11] = static_cast<std::uint8_t>(kBlockLength);
  return r;
}

UfiSense ufi_parsesense(const std::uint8_t* sense, std::size_t length) {
  UfiSense s;
  if (!sense || length < 2) return s;
  const std::uint8_t code = sense[0] & 0x7F;
  if ((code == 0x70 || code == 0x71) && length >= 3) {
    s.valid = true;
    s.key = sense[2] & 0x0F;
    // The additional length says how much of the rest the drive filled in.
    const std::size_t filled = length >= 8 ? 8 + static_cast<std::size_t>(sense[7]) : length;
    const std::size_t have = filled < length ? filled : length;
    if (have > 12) s.asc = sense[12];
    if (have > 13) s.ascq = sense[13];
    if ((sense[0] & 0x80) && length >= 7) {
      s.hasInformation = true;
      s.information = static_cast<std::uint32_t>(sense[3]) << 24 | static_cast<std::uint32_t>(sense[4]) << 16 |
                      static_cast<std::uint32_t>(sense[5]) << 8 | sense[6];
    }
  } else if ((code == 0x72 || code == 0x73) && length >= 4) {
    s.valid = true;
    s.key = sense[1] & 0x0F;
    s.asc = sense[2];
    s.ascq = sense[3];
  }
  return s;
}

UfiResult ufi_sensecause(const UfiSense& s, std::uint32_t block) {
  if (!s.valid) return UfiResult{EIO, "the drive reported an error without saying which"};
  if (s.key == kNoSense || s.key == kRecoveredError) return UfiResult{};
  const std::string codes = " (sense " + hex2(s.key).substr(1) + "/" + hex2(s.asc) + "/" + hex2(s.ascq) + ")";
  if (s.asc == 0x3A) return UfiResult{ENOMEDIUM, "no disk in the drive"};
  if (s.key == kDataProtect || s.asc == 0x27) return UfiResult{EROFS, "the disk is write-protected"};
  const std::uint32_t at = s.hasInformation && s.information < kBlocks ? s.information : block;
  switch (s.key) {
    case kUnitAttention:
      if (s.asc == kMediumMayHaveChanged) return UfiResult{EIO, "the disk was changed"};
      if (s.asc == 0x29) return UfiResult{EIO, "the drive was reset"};
      return UfiResult{EIO, "the drive asks for attention" + codes};
    case kNotReady:
      if (s.asc == 0x30) return UfiResult{EMEDIUMTYPE, "the drive cannot use this disk"};
      return UfiResult{EBUSY, "the drive is not ready" + codes};
    case kMediumError:
      if (s.asc == 0x30) return UfiResult{EMEDIUMTYPE, "the drive cannot use this disk"};
      return UfiResult{EIO, "medium error at " + where(at)};
    case kHardwareError: return UfiResult{EIO, "hardware error in the drive" + codes};
    case kIllegalRequest: return UfiResult{EINVAL, "the drive refused the command" + codes};
    default: return UfiResult{EIO, "the drive reported an error" + codes};
  }
}

UfiResult ufi_formattrack(int fd, unsigned cylinder, unsigned head, UfiDiskChange change) {
  UfiFormatRequest request = ufi_formatrequest(cylinder, head);
  const Command c{request.command,           sizeof request.command,
                  SG_DXFER_TO_DEV,           request.parameters,
                  sizeof request.parameters, (cylinder * 2 + (head & 1)) * kFloppy1440.sectorsPerTrack};
  return send(fd, c, change);
}

UfiResult ufi_readmedium(int fd, std::uint32_t first, std::uint32_t count, void* buffer, UfiDiskChange change) {
  if (first > kBlocks || count > kBlocks - first) return UfiResult{EINVAL, ""};
  std::uint8_t* at = static_cast<std::uint8_t*>(buffer);
  const std::uint32_t end = first + count, threshold = kBlocks - kLastBuggyBlocks;
  while (first < end) {
    const std::uint32_t n = first < threshold ? (end < threshold ? end : threshold) - first : 1;
    std::uint8_t block[10] = {kRead10, kForceUnitAccess};
    block[2] = static_cast<std::uint8_t>(first >> 24);
    block[3] = static_cast<std::uint8_t>(first >> 16);
    block[4] = static_cast<std::uint8_t>(first >> 8);
    block[5] = static_cast<std::uint8_t>(first);
    block[7] = static_cast<std::uint8_t>(n >> 8);
    block[8] = static_cast<std::uint8_t>(n);
    const Command c{block, sizeof block, SG_DXFER_FROM_DEV, at, std::size_t{n} * kBlockLength, first};
    const UfiResult result = send(fd, c, change);
    if (result.error) return result;
    first += n;
    at += std::size_t{n} * kBlockLength;
  }
  return UfiResult{};
}

UfiResult ufi_askdrive(int fd) {
  const std::uint8_t block[6] = {kTestUnitReady};
  bool unitAttention = false, changed = false;
  UfiResult result = sendOnce(fd, Command{block, sizeof block, SG_DXFER_NONE, nullptr, 0, 0}, &unitAttention, &changed);
  if (!result.error) result.cause.clear();
  return result;
}
