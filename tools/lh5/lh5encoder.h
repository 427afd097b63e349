// The -lh5- encoder: turns bytes into the compressed data that the codec's
// block decoder (and any LHA -lh5- decoder) reads back. The stream has no end
// marker; the reader must know the uncompressed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Lh5Options {
  // Hash-chain candidates looked at per position; more finds better matches.
  int chainDepth = 192;
  // Parse passes per block after the first; each re-prices symbols with the
  // codes the previous pass produced.
  int passes = 2;
  // A match this long is taken as found, without pricing what else could
  // start inside it (faster on long repeats, a little less tight).
  int niceLength = 256;
};

std::vector<std::uint8_t> lh5_encode(const std::uint8_t* data, std::size_t size,
                                     const Lh5Options& options = Lh5Options());
