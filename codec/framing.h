// The framings of a codec stream, byte by byte. All multi-byte fields are
// little-endian 32-bit values.
//
//   header framing  (methods 2 stored, 3 compressed)
//     0 method | 1 CRC-32 of the result | 5 size of the result |
//     9 CRC-32 of the data part | 13 length of the data part | 17 data part
//   trailer framing (methods 0 stored, 1 compressed), L bytes
//     0 method | 1 data part | L-8 CRC-32 of the result | L-4 size of the result
//
// The codec reads both; the archive writes the header framing and turns the
// trailer framing of old archives into it; the packer writes it.
#pragma once

#include <cstdint>

namespace framing {

// Method bytes. 0 and 1 are also the methods of a stream without framing
// (a preset).
constexpr std::uint8_t kStoredTrailer = 0;
constexpr std::uint8_t kCompressedTrailer = 1;
constexpr std::uint8_t kStored = 2;
constexpr std::uint8_t kCompressed = 3;

// Sizes and offsets are 32-bit like the fields they frame: widen a 32-bit
// size before adding one to it.

// Header framing: offsets of its fields from the start of the stream.
constexpr std::uint32_t kMethodAt = 0;
constexpr std::uint32_t kResultCrcAt = 1;
constexpr std::uint32_t kResultSizeAt = 5;
constexpr std::uint32_t kDataCrcAt = 9;
constexpr std::uint32_t kDataLengthAt = 13;
constexpr std::uint32_t kHeaderBytes = 17;  // the data part starts here

// Trailer framing: the method byte in front of the data part, then the
// result's CRC-32 and size in the trailer behind it.
constexpr std::uint32_t kTrailerDataAt = 1;
constexpr std::uint32_t kTrailerBytes = 8;
constexpr std::uint32_t kTrailerResultCrcAt = 0;  // from the start of the trailer
constexpr std::uint32_t kTrailerResultSizeAt = 4;
constexpr std::uint32_t kTrailerFramingBytes = kTrailerDataAt + kTrailerBytes;

}  // namespace framing
