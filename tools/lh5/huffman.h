// Length-limited Huffman code lengths and the canonical codes that the
// decoder's tables rebuild from them.
#pragma once

#include <cstdint>

namespace lh5 {

// Fills lengths[0..n) for the given frequencies: 0 for unused symbols, at
// most maxBits otherwise. With two or more used symbols the code is complete
// (Kraft sum exactly 1); with one used symbol it gets length 1 (callers send
// such a code in its single-symbol form instead). Returns the number of used
// symbols.
int buildLengths(const std::uint32_t* freq, int n, int maxBits, std::uint8_t* lengths);

// Canonical codes: shorter codes first, equal lengths in symbol order.
void buildCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes);

}  // namespace lh5
