/*
 * Builds, for each input position, the matches a parse may price, using hash chains over 3-byte
 * prefixes. find walks the input once, scanning each position's chain newest first and recording a
 * match only when it is longer than the last one, so each position's run in all_ has strictly
 * increasing lengths at the nearest distances among the candidates looked at. first_[pos] starts
 * that run and first_[size] closes the last one. Forced matches skip the positions they cover,
 * which are only inserted into the chains.
 */
#include "tools/lh5/matchfinder.h"

#include <algorithm>

#include "tools/lh5/lh5format.h"

namespace lh5 {

namespace {

constexpr int kHashBits = 15;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

inline std::uint32_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  // Keeps the top kHashBits bits of the product, an index below 1 << kHashBits into head.
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

void MatchTable::find(const std::uint8_t* data, std::size_t size, int chainDepth, int niceLength) {
  all_.clear();
  first_.assign(size + 1, 0);
  forced_.assign(size, 0);
  std::vector<std::uint32_t> head(1u << kHashBits, kNone);
  std::vector<std::uint32_t> prev(size, kNone);

  auto insert = [&](std::size_t pos) {
    if (pos + kMinMatch > size) return;
    const std::uint32_t h = hash3(data + pos);
    prev[pos] = head[h];
    head[h] = static_cast<std::uint32_t>(pos);
  };

  std::size_t pos = 0;
  while (pos < size) {
    first_[pos] = static_cast<std::uint32_t>(all_.size());
    const std::size_t avail = std::min<std::size_t>(kMaxMatch, size - pos);
    int best = kMinMatch - 1;
    if (avail >= static_cast<std::size_t>(kMinMatch)) {
      const std::uint8_t* cur = data + pos;
      std::uint32_t cand = head[hash3(cur)];
      int depth = chainDepth;
      // Chain positions only decrease, so the first one beyond kWindow ends the walk; depth caps
      // the candidates looked at per position.
      while (cand != kNone && pos - cand <= static_cast<std::size_t>(kWindow) && depth-- > 0) {
        const std::uint8_t* old = data + cand;
        // Only a candidate that beats the best length so far is worth comparing.
        if (old[best] == cur[best] && old[0] == cur[0] && old[1] == cur[1]) {
          int len = 2;
          while (len < static_cast<int>(avail) && old[len] == cur[len]) ++len;
          if (len > best) {
            best = len;
            all_.push_back({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(pos - cand)});
            if (len == static_cast<int>(avail) || len >= niceLength) break;
          }
        }
        cand = prev[cand];
      }
    }
    insert(pos);
    if (best >= kMinMatch && (best >= niceLength || (best == static_cast<int>(avail) && pos + best == size))) {
      // Long enough to take without pricing alternatives: skip the positions it covers.
      forced_[pos] = static_cast<std::uint16_t>(best);
      for (std::size_t k = 1; k < static_cast<std::size_t>(best); ++k) {
        first_[pos + k] = static_cast<std::uint32_t>(all_.size());
        insert(pos + k);
      }
      pos += best;
    } else {
      ++pos;
    }
  }
  first_[size] = static_cast<std::uint32_t>(all_.size());
}

}  // namespace lh5
