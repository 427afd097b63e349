#include "flux/flux_codec.h"

namespace {
struct Crc16Table {
  std::uint16_t entry[256];
  Crc16Table() {
    for (unsigned n = 0; n < 256; ++n) {
      std::uint16_t c = static_cast<std::uint16_t>(n << 8);
      for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      entry[n] = c;
    }
  }
};
const Crc16Table kTable;
}  // namespace

std::uint16_t flux_crc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc) {
  for (std::size_t i = 0; i < count; ++i)
    crc = static_cast<std::uint16_t>((crc << 8) ^ kTable.entry[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}
