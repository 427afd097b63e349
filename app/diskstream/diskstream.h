// The disk image stream: the packed 1.44 MB floppy image that travels as
// member 1 of the archive appended to setup.exe.
//
//   offset 0       10 bytes  "VkCompDisk" (not checked by the reader)
//   offset 10      for each of the 80 cylinders: a 4-byte little-endian
//                  record length, then the record, one codec stream that
//                  decodes to the cylinder's 18,432 bytes (head 0's track,
//                  then head 1's)
//   after them     4 bytes   CRC-32 of the 1,474,560 decoded bytes
//
// Anything after the CRC is not read. The reader keeps every read inside the
// member and every record inside the block buffer that the disk job copies
// it into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/disk_geometry.h"

constexpr char kDiskStreamSignature[] = "VkCompDisk";
constexpr std::uint32_t kDiskStreamSignatureSize = 10;
// The image is the 1.44 MB disk, one record a cylinder.
constexpr std::uint32_t kDiskCylinders = kFloppy1440.cylinders;              // 80
constexpr std::uint32_t kDiskHeads = kFloppy1440.heads;                      // 2
constexpr std::uint32_t kDiskSectorsPerTrack = kFloppy1440.sectorsPerTrack;  // 18
constexpr std::uint32_t kDiskSectorSize = kFloppy1440.sectorSize;            // 512
constexpr std::uint32_t kDiskTrackBytes = kFloppy1440.trackBytes();          // 9,216
constexpr std::uint32_t kDiskCylinderBytes = kFloppy1440.cylinderBytes();    // 18,432
constexpr std::uint32_t kDiskImageBytes = kFloppy1440.diskBytes();           // 1,474,560
// The largest record: the job's block buffer, a cylinder and 32 bytes.
constexpr std::uint32_t kDiskMaxRecordBytes = kDiskCylinderBytes + 32;  // 18,464

// Reads the stream sequentially from a member held in memory.
class CDiskStreamReader {
 public:
  CDiskStreamReader(const std::uint8_t* member, std::uint32_t size) : member_(member), size_(size) {}

  // The next record: its start and length; the read position moves past it.
  // False, with nothing moved, when the length field or the record would
  // reach past the member or the record is longer than kDiskMaxRecordBytes.
  bool nextRecord(const std::uint8_t*& record, std::uint32_t& length);
  // The stored CRC at the read position; false when it reaches past the end.
  bool storedCrc(std::uint32_t& crc) const;
  std::uint32_t position() const { return position_; }

 private:
  const std::uint8_t* member_;
  std::uint32_t size_;
  std::uint32_t position_ = kDiskStreamSignatureSize;
};

// The uncompressed size that a record's codec framing declares: the field at
// offset 5 of the header framing (methods 2 and 3, 17 bytes of framing), the
// last 4 bytes of the trailer framing (methods 0 and 1, 9 bytes). False for a
// record shorter than its framing or of any other method (which would decode
// to nothing).
bool diskstream_declaredsize(const std::uint8_t* record, std::uint32_t length, std::uint32_t& size);

// Whether the member holds 80 records that keep the limits above, each
// framed to decode to exactly one cylinder (kDiskCylinderBytes), followed by
// the CRC, all inside the member; reads only the length fields and the
// framings. A block that decoded to less would leave bytes of the previous
// cylinder in the buffer.
bool diskstream_checklayout(const std::uint8_t* member, std::uint32_t size);

// Builds a stream from 80 records and the CRC of the decoded image (the
// packer and the tests make streams with it).
std::string diskstream_build(const std::vector<std::string>& records, std::uint32_t imageCrc);
