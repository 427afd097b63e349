/*
 * Finds the cheapest symbol sequence for a range under a price list. The three Prices builders
 * give costs in sixteenths of a bit, from byte statistics, from a block's code lengths or from
 * symbol counts. parseRange runs a forward shortest-path pass in which cost[i] is the cheapest
 * price of the range's first i bytes and via[i] the last symbol reaching it, then walks via back
 * from the end.
 */
#include "tools/lh5/parser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lh5 {

Prices Prices::initial(const std::uint8_t* data, std::size_t size) {
  Prices p;
  std::size_t hist[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++hist[data[i]];
  for (int c = 0; c < 256; ++c) {
    // A byte that is a quarter of the input gets log2 4 = 2 bits, plus the half bit that rounds,
    // which is 40 sixteenths; an unseen byte gets 12 bits.
    const double bits = hist[c] ? std::log2(double(size) / double(hist[c])) : 12.0;
    p.literal[c] = static_cast<std::uint32_t>(16.0 * std::clamp(bits + 0.5, 1.0, 16.0));
  }
  for (int len = 0; len <= kMaxMatch; ++len)
    p.length[len] = static_cast<std::uint32_t>(16.0 * (4.0 + std::log2(double(std::max(len, 3) - 1))));
  for (int j = 0; j < kPositionSymbols; ++j) p.position[j] = 16 * (3 + positionExtraBits(j));
  return p;
}

Prices Prices::fromCode(const BlockCode& code) {
  Prices p;
  for (int c = 0; c < 256; ++c) p.literal[c] = 16 * code.charBits(c);
  p.length[0] = p.length[1] = p.length[2] = 0;
  for (int len = kMinMatch; len <= kMaxMatch; ++len) p.length[len] = 16 * code.charBits(len + 253);
  for (int j = 0; j < kPositionSymbols; ++j) p.position[j] = 16 * (code.positionBits(j) + positionExtraBits(j));
  return p;
}

Prices Prices::fromCounts(const SymbolCounts& counts) {
  Prices p;
  auto price = [](std::uint32_t freq, double total) {
    // With a total of 7, a count of 1 costs log2 7 bits and a count of 0 costs log2 8 + 1 = 4
    // bits.
    const double bits = freq ? std::log2(total / freq) : std::log2(total + 1) + 1.0;
    return static_cast<std::uint32_t>(16.0 * std::clamp(bits, 0.25, 24.0));
  };
  double chars = 0, positions = 0;
  for (std::uint32_t f : counts.chars) chars += f;
  for (std::uint32_t f : counts.positions) positions += f;
  for (int c = 0; c < 256; ++c) p.literal[c] = price(counts.chars[c], chars);
  p.length[0] = p.length[1] = p.length[2] = 0;
  for (int len = kMinMatch; len <= kMaxMatch; ++len) p.length[len] = price(counts.chars[len + 253], chars);
  for (int j = 0; j < kPositionSymbols; ++j)
    p.position[j] = price(counts.positions[j], positions) + 16 * positionExtraBits(j);
  return p;
}

void parseRange(const std::uint8_t* data, const MatchTable& matches, std::size_t begin, std::size_t end,
                const Prices& prices, std::vector<Symbol>& out) {
  const std::size_t n = end - begin;
  constexpr std::uint64_t kInf = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> cost(n + 1, kInf);
  std::vector<Symbol> via(n + 1);
  cost[0] = 0;
  auto positionPrice = [&](unsigned dist) { return prices.position[positionSymbolOf(dist - 1)]; };

  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t here = cost[i];
    const std::size_t pos = begin + i;
    const std::uint64_t lit = here + prices.literal[data[pos]];
    if (lit < cost[i + 1]) {
      cost[i + 1] = lit;
      via[i + 1] = {0, data[pos]};
    }
    const std::size_t room = n - i;
    if (const std::uint16_t forced = matches.forced(pos)) {
      if (forced <= room) {
        // The forced match was the last one recorded at pos, so its distance is the last entry's;
        // no other match is tried from here.
        const unsigned dist = (matches.end(pos) - 1)->dist;
        const std::uint64_t c = here + prices.length[forced] + positionPrice(dist);
        if (c < cost[i + forced]) {
          cost[i + forced] = c;
          via[i + forced] = {forced, static_cast<std::uint16_t>(dist)};
        }
        continue;
      }
    }
    unsigned shorter = kMinMatch - 1;
    for (const Match* m = matches.begin(pos); m != matches.end(pos); ++m) {
      const unsigned top = std::min<std::size_t>(m->len, room);
      const std::uint64_t base = here + positionPrice(m->dist);
      // Lengths in (shorter, top] take this entry's distance: with entries (4, d1) and (9, d2),
      // lengths 3..4 use d1 and lengths 5..9 use d2.
      for (unsigned len = shorter + 1; len <= top; ++len) {
        const std::uint64_t c = base + prices.length[len];
        if (c < cost[i + len]) {
          cost[i + len] = c;
          via[i + len] = {static_cast<std::uint16_t>(len), m->dist};
        }
      }
      // Once room clips a match, every longer one would be clipped too.
      if (top < m->len) break;
      shorter = m->len;
    }
  }

  std::vector<Symbol> rev;
  for (std::size_t i = n; i > 0;) {
    const Symbol s = via[i];
    rev.push_back(s);
    i -= s.len ? s.len : 1;
  }
  out.insert(out.end(), rev.rbegin(), rev.rend());
}

}  // namespace lh5
