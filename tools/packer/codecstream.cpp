#include "tools/packer/codecstream.h"

#include "support/crc.h"
#include "tools/lh5/lh5encoder.h"
#include "support/littleendian.h"

std::uint32_t pack_crc(const void* data, std::size_t size) {
  std::uint32_t crc;
  crc_begin(crc);
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const std::uint32_t piece = size > 0x40000000u ? 0x40000000u : static_cast<std::uint32_t>(size);
    crc_update(p, piece, crc);
    p += piece;
    size -= piece;
  }
  crc_end(crc);
  return crc;
}

std::string pack_codecstream(const std::uint8_t* data, std::uint32_t size) {
  const std::vector<std::uint8_t> packed = lh5_encode(data, size);
  const bool compress = packed.size() < size;
  const std::uint8_t* part = compress ? packed.data() : data;
  const std::uint32_t partSize = compress ? static_cast<std::uint32_t>(packed.size()) : size;
  std::string out;
  out.reserve(kCodecHeaderBytes + partSize);
  out += static_cast<char>(compress ? 3 : 2);
  appendLittleEndian32(out, pack_crc(data, size));
  appendLittleEndian32(out, size);
  appendLittleEndian32(out, pack_crc(part, partSize));
  appendLittleEndian32(out, partSize);
  out.append(reinterpret_cast<const char*>(part), partSize);
  return out;
}
