// Any bytes as one codec stream in memory, into an output of fixed capacity:
// no read or write outside the buffers, no endless loop, and the same result
// every time (nothing depends on memory the stream did not write).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/ccompress.h"

namespace {
constexpr std::uint32_t kCapacity = 24576;  // three chunks
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  // An input of its own size, so that a read past its end is caught.
  std::vector<std::uint8_t> input(data, data + size);
  std::vector<std::uint8_t> first(kCapacity, 0xA5), second(kCapacity, 0x5A);
  CCompress codec;
  codec.reporterrors = 0;
  const auto length = static_cast<std::int32_t>(size);
  const std::uint16_t status = codec.ccm_decompressmemory(input.data(), first.data(), 0, length, 0, kCapacity);
  if (status > ccm_invalidoption) std::abort();
  if (status == ccm_noerror && (codec.outputlength < 0 || static_cast<std::uint32_t>(codec.outputlength) > kCapacity))
    std::abort();
  const std::int32_t produced = codec.outputlength;
  if (codec.ccm_decompressmemory(input.data(), second.data(), 0, length, 0, kCapacity) != status) std::abort();
  // A decoded stream writes every byte of its result, and the same bytes
  // both times although the two buffers started different.
  const bool compressed = size > 0 && (input[0] == 1 || input[0] == 3);
  if (status == ccm_noerror && compressed && produced > 0 &&
      std::memcmp(first.data(), second.data(), static_cast<std::size_t>(produced)) != 0)
    std::abort();
  return 0;
}
