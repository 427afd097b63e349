// Codec streams in the header framing, as the codec reads them:
//   0 method (2 stored, 3 -lh5-) | 1 CRC-32 of the data | 5 size of the data |
//   9 CRC-32 of the data part | 13 length of the data part | 17 data part
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint32_t kCodecHeaderBytes = 17;

// Method 3 when the -lh5- data is shorter than the input, else method 2.
std::string pack_codecstream(const std::uint8_t* data, std::uint32_t size);

// The CRC-32 of a block of memory (0 for no bytes).
std::uint32_t pack_crc(const void* data, std::size_t size);
