/*
 * Wraps bytes in a framed codec stream, holding either -lh5- data or the bytes as stored, and
 * supplies the packer's CRC-32.
 */
#include "tools/packer/codecstream.h"

#include "codec/framing.h"
#include "support/crc.h"
#include "tools/lh5/lh5encoder.h"
#include "support/littleendian.h"

std::uint32_t pack_crc(const void* data, std::size_t size) {
  std::uint32_t crc;
  crc_begin(crc);
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // Pieces of at most 2^30 bytes keep each count within the 32-bit length it is passed as.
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
  // An equal length counts as no gain, so the stream is at most header plus input.
  const bool compress = packed.size() < size;
  const std::uint8_t* part = compress ? packed.data() : data;
  const std::uint32_t partSize = compress ? static_cast<std::uint32_t>(packed.size()) : size;
  std::string out(framing::kHeaderBytes, '\0');
  out.reserve(std::size_t{framing::kHeaderBytes} + partSize);
  auto* header = reinterpret_cast<std::uint8_t*>(&out[0]);
  header[framing::kMethodAt] = compress ? framing::kCompressed : framing::kStored;
  // The result CRC is of the input; the data CRC is of the bytes after the header.
  writeLittleEndian32(header + framing::kResultCrcAt, pack_crc(data, size));
  writeLittleEndian32(header + framing::kResultSizeAt, size);
  writeLittleEndian32(header + framing::kDataCrcAt, pack_crc(part, partSize));
  writeLittleEndian32(header + framing::kDataLengthAt, partSize);
  out.append(reinterpret_cast<const char*>(part), partSize);
  return out;
}
