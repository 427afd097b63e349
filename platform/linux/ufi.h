// Commands to a USB floppy drive of the UFI command set, sent through the
// SCSI generic pass-through of its block device: FORMAT UNIT of one track
// with the format descriptor of the 1.44 MB disk, and reads that the medium
// itself answers (FUA), never the drive's track buffer.
//
// Every command is judged by its whole answer: the SCSI status, the sense
// data the drive sends with CHECK CONDITION (sense key, ASC, ASCQ), the
// transport's status and the residual count. A UNIT ATTENTION (the disk was
// changed, the drive was reset) is reported once and then cleared by the
// drive, so such a command is sent once more; but a disk changed once the
// job has put something on the disk (or read from it) is another disk:
// the command fails with "the disk was changed", and nothing of the job
// goes on the new disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct UfiFormatRequest {
  std::uint8_t command[12];     // the command block
  std::uint8_t parameters[12];  // defect list header and format descriptor
};

// The request that formats cylinder 0 to 79, head 0 or 1, of a 1.44 MB disk.
UfiFormatRequest ufi_formatrequest(unsigned cylinder, unsigned head);

// What went wrong with a command: 0 or the errno the layer maps, and words
// for a user ("the disk is write-protected", "medium error at cylinder 12,
// head 1"); empty words when the errno says all there is.
struct UfiResult {
  int error = 0;
  std::string cause;
  bool transport = false;  // the command did not reach the drive or came back without its answer
};

// The sense data of a failed command, fixed (70h/71h) or descriptor
// (72h/73h) format; valid false when there is none to read.
struct UfiSense {
  bool valid = false;
  std::uint8_t key = 0, asc = 0, ascq = 0;
  bool hasInformation = false;
  std::uint32_t information = 0;  // the failing block, when the drive gives it
};
UfiSense ufi_parsesense(const std::uint8_t* sense, std::size_t length);

// The errno and words for sense data; block is the first block of the
// command (where the failure is placed when the drive names no block).
UfiResult ufi_sensecause(const UfiSense& sense, std::uint32_t block);

// Whether a disk change the drive reports is taken in stride (nothing of
// the job is on the disk yet: the new disk is the one the job writes) or
// fails the command (the job has begun on the disk that was taken out).
enum class UfiDiskChange { kSendAgain, kFail };

// Formats one track of the drive open on fd.
UfiResult ufi_formattrack(int fd, unsigned cylinder, unsigned head, UfiDiskChange change);

// Reads count blocks from block first into buffer (count x 512 bytes) from
// the medium (READ(10) with FUA). The last 8 blocks of the disk are read one
// at a time, as the kernel's disk driver does with USB drives, which may
// fail a longer read that ends there.
UfiResult ufi_readmedium(int fd, std::uint32_t first, std::uint32_t count, void* buffer, UfiDiskChange change);

// After a failed transfer: asks the drive (TEST UNIT READY) why, so that a
// missing disk, a write-protected disk or a drive that is gone is named.
// An empty cause when the drive has nothing to add.
UfiResult ufi_askdrive(int fd);
