#include "app/diskstream/diskstream.h"

#include "codec/framing.h"
#include "support/littleendian.h"

bool CDiskStreamReader::nextRecord(const std::uint8_t*& record, std::uint32_t& length) {
  if (position_ > size_ || size_ - position_ < 4) return false;
  const std::uint32_t n = readLittleEndian32(member_ + position_);
  if (n > kDiskMaxRecordBytes || n > size_ - position_ - 4) return false;
  record = member_ + position_ + 4;
  length = n;
  position_ += 4 + n;
  return true;
}

bool CDiskStreamReader::storedCrc(std::uint32_t& crc) const {
  if (position_ > size_ || size_ - position_ < 4) return false;
  crc = readLittleEndian32(member_ + position_);
  return true;
}

bool diskstream_declaredsize(const std::uint8_t* record, std::uint32_t length, std::uint32_t& size) {
  if (length == 0) return false;
  switch (record[framing::kMethodAt]) {
    case framing::kStored:
    case framing::kCompressed:
      if (length < framing::kHeaderBytes) return false;
      size = readLittleEndian32(record + framing::kResultSizeAt);
      return true;
    case framing::kStoredTrailer:
    case framing::kCompressedTrailer:
      if (length < framing::kTrailerFramingBytes) return false;
      size = readLittleEndian32(record + length - framing::kTrailerBytes + framing::kTrailerResultSizeAt);
      return true;
    default: return false;
  }
}

bool diskstream_checklayout(const std::uint8_t* member, std::uint32_t size) {
  CDiskStreamReader reader(member, size);
  const std::uint8_t* record;
  std::uint32_t length, declared, crc;
  for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
    if (!reader.nextRecord(record, length)) return false;
    if (!diskstream_declaredsize(record, length, declared) || declared != kDiskCylinderBytes) return false;
  }
  return reader.storedCrc(crc);
}

std::string diskstream_build(const std::vector<std::string>& records, std::uint32_t imageCrc) {
  std::string out(kDiskStreamSignature, kDiskStreamSignatureSize);
  for (const std::string& record : records) {
    appendLittleEndian32(out, static_cast<std::uint32_t>(record.size()));
    out += record;
  }
  appendLittleEndian32(out, imageCrc);
  return out;
}
