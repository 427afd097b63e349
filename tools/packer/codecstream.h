// Codec streams in the header framing (codec/framing.h), as the codec reads
// them: method 2 stored or 3 -lh5-.
#pragma once

#include <cstdint>
#include <string>

// Method 3 when the -lh5- data is shorter than the input, else method 2.
std::string pack_codecstream(const std::uint8_t* data, std::uint32_t size);

// The CRC-32 of a block of memory (0 for no bytes).
std::uint32_t pack_crc(const void* data, std::size_t size);
