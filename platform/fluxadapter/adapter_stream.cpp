#include "platform/fluxadapter/adapter_stream.h"

#include <algorithm>

namespace {

void put28(std::vector<std::uint8_t>& out, std::uint32_t value) {
  value = std::min(value, fluxstream::kMax28);
  out.push_back(static_cast<std::uint8_t>(1 | (value << 1)));
  out.push_back(static_cast<std::uint8_t>(1 | (value >> 6)));
  out.push_back(static_cast<std::uint8_t>(1 | (value >> 13)));
  out.push_back(static_cast<std::uint8_t>(1 | (value >> 20)));
}

std::uint32_t get28(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} >> 1) | (std::uint32_t{at[1] & 0xFEu} << 6) | (std::uint32_t{at[2] & 0xFEu} << 13) |
         (std::uint32_t{at[3] & 0xFEu} << 20);
}

void putInterval(std::vector<std::uint8_t>& out, std::uint32_t ticks) {
  using namespace fluxstream;
  ticks = std::min(ticks, kMax28);
  if (ticks == 0) return;
  if (ticks < kOneByteLimit) {
    out.push_back(static_cast<std::uint8_t>(ticks));
  } else if (ticks < kTwoByteLimit) {
    out.push_back(static_cast<std::uint8_t>(kOneByteLimit + (ticks - kOneByteLimit) / 255));
    out.push_back(static_cast<std::uint8_t>(1 + (ticks - kOneByteLimit) % 255));
  } else {
    out.push_back(kOpcode);
    out.push_back(kOpSpace);
    put28(out, ticks - (kOneByteLimit - 1));
    out.push_back(static_cast<std::uint8_t>(kOneByteLimit - 1));
  }
}

}  // namespace

std::vector<std::uint8_t> fluxadapter_encodewrite(const std::vector<std::uint32_t>& intervals) {
  std::vector<std::uint8_t> out;
  out.reserve(intervals.size() + intervals.size() / 2 + 16);
  for (const std::uint32_t ticks : intervals) putInterval(out, ticks);
  out.push_back(fluxstream::kEnd);
  return out;
}

FluxStreamRead fluxadapter_decoderead(const std::uint8_t* bytes, std::size_t size) {
  using namespace fluxstream;
  FluxStreamRead read;
  std::uint64_t pending = 0;  // ticks since the last flux (spaces)
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t byte = bytes[at];
    if (byte == kEnd) {
      read.ended = true;
      break;
    }
    if (byte == kOpcode) {
      if (size - at < 6) {
        read.wellFormed = false;
        break;
      }
      const std::uint8_t op = bytes[at + 1];
      const std::uint32_t value = get28(bytes + at + 2);
      at += 6;
      if (op == kOpIndex) {
        read.indexes.push_back({read.intervals.size(), pending + value});
      } else if (op == kOpSpace) {
        pending += value;
        read.ticks += value;
      } else {
        read.wellFormed = false;
        break;
      }
      continue;
    }
    std::uint64_t ticks = byte;
    if (byte >= kOneByteLimit) {
      if (size - at < 2) {
        read.wellFormed = false;
        break;
      }
      ticks = kOneByteLimit + std::uint64_t{byte - kOneByteLimit} * 255 + bytes[at + 1] - 1;
      at += 2;
    } else {
      at += 1;
    }
    read.ticks += ticks;
    ticks += pending;
    pending = 0;
    read.intervals.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(ticks, UINT32_MAX)));
  }
  return read;
}
