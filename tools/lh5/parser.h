// Optimal parsing: the cheapest sequence of literals and matches for a range
// of the input under a price list, found by a shortest-path pass over the
// match table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/lh5/blockcode.h"
#include "tools/lh5/lh5format.h"
#include "tools/lh5/matchfinder.h"

namespace lh5 {

// Prices in sixteenths of a bit.
struct Prices {
  std::uint32_t literal[256];
  std::uint32_t length[kMaxMatch + 1];       // index 3..256
  std::uint32_t position[kPositionSymbols];  // code and extra bits

  // A first guess from the byte statistics of the input.
  static Prices initial(const std::uint8_t* data, std::size_t size);
  // The prices that a block's codes give.
  static Prices fromCode(const BlockCode& code);
  // Prices by each symbol's share of the counts (fractional bits).
  static Prices fromCounts(const SymbolCounts& counts);
};

// Appends the symbols of [begin, end) to out.
void parseRange(const std::uint8_t* data, const MatchTable& matches, std::size_t begin, std::size_t end,
                const Prices& prices, std::vector<Symbol>& out);

}  // namespace lh5
