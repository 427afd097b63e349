// The byte stream in which a flux adapter of the Greaseweazle protocol
// carries flux: what the host sends after WriteFlux, and what the adapter
// sends after ReadFlux. Times are counted in ticks of the adapter's sample
// clock (its GetInfo tells the frequency).
//
// One interval of 1 to 249 ticks is one byte; 250 to 1,524 ticks are two
// bytes (250 + high, 1 + low, in steps of 255); anything longer is a space
// opcode (0xFF 0x02 and a 28-bit count) followed by the byte 249. An index
// pulse in a read is 0xFF 0x01 and the 28-bit count of ticks from the last
// flux (and the spaces after it) to the pulse. A 28-bit count goes as four
// bytes, each 1 | (7 bits << 1), lowest first. A single 0 byte ends the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fluxstream {
constexpr std::uint8_t kEnd = 0;
constexpr std::uint8_t kOpcode = 0xFF;
constexpr std::uint8_t kOpIndex = 1;
constexpr std::uint8_t kOpSpace = 2;
constexpr std::uint8_t kOpAstable = 3;         // writes only: a run of flux at a fixed period
constexpr std::uint32_t kOneByteLimit = 250;   // below: one byte
constexpr std::uint32_t kTwoByteLimit = 1525;  // below: two bytes
constexpr std::uint32_t kMax28 = (1u << 28) - 1;
}  // namespace fluxstream

// The stream that writes the given intervals, and its end byte. The adapter
// stops writing as it loads the last value, so the last interval is a
// placeholder that is never written (the time from the last flux to the
// index, say). A zero interval is left out; one above 28 bits is cut to 28.
std::vector<std::uint8_t> fluxadapter_encodewrite(const std::vector<std::uint32_t>& intervals);

// A read stream taken apart.
struct FluxStreamRead {
  std::vector<std::uint32_t> intervals;  // ticks from one flux to the next (the first from the start of the read)
  // Where each index pulse fell: the number of intervals before it and the
  // ticks past the end of the last of them.
  struct Index {
    std::size_t interval;
    std::uint64_t ticksAfter;
  };
  std::vector<Index> indexes;
  std::uint64_t ticks = 0;  // the whole read's length, to its last flux or space
  bool ended = false;       // the end byte was seen
  bool wellFormed = true;   // no unknown opcode, no opcode cut short
};
// Takes a read stream apart; stops at the first end byte.
FluxStreamRead fluxadapter_decoderead(const std::uint8_t* bytes, std::size_t size);
