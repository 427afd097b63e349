#include <algorithm>

#include "tools/lh5/bitwriter.h"
#include "tools/lh5/blockcode.h"
#include "tools/lh5/lh5encoder.h"
#include "tools/lh5/matchfinder.h"
#include "tools/lh5/parser.h"

namespace lh5 {
namespace {

constexpr std::size_t kMaxBlockBytes = kMaxBlockSymbols;  // keeps every block's symbol count in range

struct Parsed {
  std::vector<Symbol> symbols;
  std::vector<std::size_t> offset;  // byte offset of each symbol, plus the end

  void index(std::size_t start) {
    offset.assign(1, start);
    for (const Symbol& s : symbols) offset.push_back(offset.back() + (s.len ? s.len : 1));
  }
};

std::uint64_t blockBits(const SymbolCounts& counts, bool refine = true) {
  const BlockCode code(counts, refine);
  return code.headerBits() + code.bodyBits(counts);
}

std::uint64_t blockBits(const Symbol* s, std::size_t count) {
  SymbolCounts counts;
  for (std::size_t k = 0; k < count; ++k) counts.add(s[k]);
  return blockBits(counts);
}

SymbolCounts minus(const SymbolCounts& whole, const SymbolCounts& part) {
  SymbolCounts rest;
  for (int c = 0; c < kCharSymbols; ++c) rest.chars[c] = whole.chars[c] - part.chars[c];
  for (int j = 0; j < kPositionSymbols; ++j) rest.positions[j] = whole.positions[j] - part.positions[j];
  rest.symbols = whole.symbols - part.symbols;
  return rest;
}

// Splits symbols [a, b) where separate codes pay for their headers, and where
// a block would span more bytes than a block may hold symbols.
void split(const Parsed& p, std::size_t a, std::size_t b, std::vector<std::size_t>& cuts) {
  const std::size_t span = p.offset[b] - p.offset[a];
  const std::size_t n = b - a;
  if (n < 2) return;
  SymbolCounts whole;
  for (std::size_t k = a; k < b; ++k) whole.add(p.symbols[k]);
  const std::uint64_t wholeBits = blockBits(whole, false);

  // A block over kMaxBlockBytes must be cut; then only cuts that leave both
  // parts within the limit count (or, failing that, the middle byte).
  const bool mustCut = span > kMaxBlockBytes;
  auto allowed = [&](std::size_t k) {
    return !mustCut || (p.offset[k] - p.offset[a] <= kMaxBlockBytes && p.offset[b] - p.offset[k] <= kMaxBlockBytes);
  };
  std::size_t best = 0;
  std::uint64_t bestCost = ~std::uint64_t(0);
  // Probes in increasing order, so the left part's counts grow as they go.
  auto tryRange = [&](std::size_t from, std::size_t to, std::size_t step) {
    SymbolCounts left;
    std::size_t counted = a;
    for (std::size_t k = from; k < to; k += step) {
      if (k <= a || k >= b) continue;
      for (; counted < k; ++counted) left.add(p.symbols[counted]);
      if (!allowed(k)) continue;
      const std::uint64_t c = blockBits(left, false) + blockBits(minus(whole, left), false);
      if (c < bestCost) {
        bestCost = c;
        best = k;
      }
    }
  };
  constexpr std::size_t kProbes = 24;
  const std::size_t step = std::max<std::size_t>(1, n / kProbes);
  tryRange(a + step, b, step);
  if (best && step > 1)
    tryRange(best > a + step ? best - step + 1 : a + 1, std::min(b, best + step),
             std::max<std::size_t>(1, step / kProbes));
  const bool pays = best && bestCost + 64 < wholeBits;
  if (!pays && !mustCut) return;
  if (!best) {
    best = a + 1;
    while (best + 1 < b && p.offset[best] - p.offset[a] < span / 2) ++best;
  }
  split(p, a, best, cuts);
  cuts.push_back(best);
  split(p, best, b, cuts);
}

// The cheapest parse of [from, to) found by re-pricing with the codes of the
// previous parse, starting from start; all literals is a candidate too.
std::vector<Symbol> improveBlock(const std::uint8_t* data, const MatchTable& matches, std::size_t from, std::size_t to,
                                 std::vector<Symbol> start, int passes) {
  std::vector<Symbol> best = std::move(start);
  std::uint64_t bestBits = blockBits(best.data(), best.size());
  for (int pass = 0; pass < passes; ++pass) {
    SymbolCounts counts;
    for (const Symbol& s : best) counts.add(s);
    bool better = false;
    for (const Prices& prices : {Prices::fromCode(BlockCode(counts)), Prices::fromCounts(counts)}) {
      std::vector<Symbol> again;
      parseRange(data, matches, from, to, prices, again);
      const std::uint64_t againBits = blockBits(again.data(), again.size());
      if (againBits < bestBits) {
        best.swap(again);
        bestBits = againBits;
        better = true;
      }
    }
    if (!better) break;
  }
  std::vector<Symbol> literals;
  for (std::size_t i = from; i < to; ++i) literals.push_back({0, data[i]});
  if (blockBits(literals.data(), literals.size()) < bestBits) best.swap(literals);
  return best;
}

}  // namespace
}  // namespace lh5

std::vector<std::uint8_t> lh5_encode(const std::uint8_t* data, std::size_t size, const Lh5Options& options) {
  using namespace lh5;
  std::vector<std::uint8_t> out;
  if (size == 0) return out;

  MatchTable matches;
  matches.find(data, size, std::max(1, options.chainDepth), std::clamp(options.niceLength, kMinMatch, kMaxMatch));

  // Parse with first-guess prices, cut into blocks, re-parse every block with
  // the prices of its own codes; then cut the better parse again and repeat.
  Parsed parsed;
  parseRange(data, matches, 0, size, Prices::initial(data, size), parsed.symbols);
  std::vector<std::vector<Symbol>> blocks;
  for (int round = 0; round < 2; ++round) {
    parsed.index(0);
    std::vector<std::size_t> cuts{0};
    split(parsed, 0, parsed.symbols.size(), cuts);
    cuts.push_back(parsed.symbols.size());
    blocks.clear();
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      const std::size_t from = parsed.offset[cuts[k]], to = parsed.offset[cuts[k + 1]];
      blocks.push_back(improveBlock(
          data, matches, from, to,
          std::vector<Symbol>(parsed.symbols.begin() + cuts[k], parsed.symbols.begin() + cuts[k + 1]), options.passes));
    }
    parsed.symbols.clear();
    for (const auto& b : blocks) parsed.symbols.insert(parsed.symbols.end(), b.begin(), b.end());
  }

  BitWriter bits(out);
  for (const auto& block : blocks) {
    SymbolCounts counts;
    for (const Symbol& s : block) counts.add(s);
    BlockCode(counts).write(bits, block.data(), static_cast<std::uint32_t>(block.size()));
  }
  bits.flush();
  return out;
}
