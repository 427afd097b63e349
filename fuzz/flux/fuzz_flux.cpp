// Any bytes as the flux of a track, read by the decoder: no read or write
// outside a buffer, no endless loop, and a result that agrees with itself.
// The first byte picks the sampling clock (its low three bits), the second
// the cylinder and head asked for; the rest is flux.
//
// Flux bytes: a byte below 0xF0 is an interval of that many ticks; 0xF0 to
// 0xFE add a high byte from the next byte ((b - 0xEF) * 256 + next); 0xFF
// takes the next four bytes as a little-endian interval.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "flux/flux_codec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::uint32_t> intervalsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> flux;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t b = data[i++];
    if (b < 0xF0) {
      flux.push_back(b);
    } else if (b < 0xFF) {
      if (i >= size) break;
      flux.push_back((b - 0xEFu) * 256u + data[i++]);
    } else {
      if (size - i < 4) break;
      std::uint32_t v = 0;
      for (int k = 3; k >= 0; --k) v = v << 8 | data[i + k];
      i += 4;
      flux.push_back(v);
    }
  }
  return flux;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::uint32_t kClocks[] = {24000000, 72000000, 84000000, 2000000, 1999999, 0, 4000000000u, 48000000};
  const std::uint32_t sampleHz = kClocks[data[0] & 7];
  const int cylinder = data[1] & 0x7F, head = data[1] >> 7;
  const std::vector<std::uint32_t> flux = intervalsOf(data + 2, size - 2);
  const FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), sampleHz, cylinder, head);
  check(read.data.size() == kFluxTrackBytes);
  check(read.whole() == read.problem().empty());
  for (int s = 0; s < kFluxSectors; ++s) {
    const FluxSector& sector = read.sectors[s];
    check(!sector.idCrcOk || sector.found);
    check(!sector.dataCrcOk || (sector.idCrcOk && sector.dataFound));
    if (!sector.dataCrcOk)
      for (std::size_t i = 0; i < kFluxSectorBytes; ++i) check(read.data[s * kFluxSectorBytes + i] == 0);
  }
  return 0;
}
