#include "tools/lh5/blockcode.h"

#include <algorithm>
#include <limits>

#include "tools/lh5/huffman.h"

namespace lh5 {

namespace {

// A code length in a small-code length list: 3 bits up to 6, then unary.
inline int lengthFieldBits(int c) { return c < 7 ? 3 : c - 3; }

void putLengthField(BitWriter& out, int c) {
  if (c < 7)
    out.put(3, c);
  else
    out.put(c - 3, (1u << (c - 3)) - 2);  // 111, c - 7 ones, a zero
}

// Lengths for counts, or the one used symbol when there is only one (or 0
// when none is used at all, which the single-symbol form also expresses).
int lengthsOrSingle(const std::uint32_t* freq, int n, std::uint8_t* lengths, int& maxlen) {
  const int used = buildLengths(freq, n, kMaxCodeBits, lengths);
  maxlen = 0;
  if (used <= 1) {
    int single = 0;
    for (int i = 0; i < n; ++i)
      if (freq[i]) single = i;
    std::fill(lengths, lengths + n, 0);
    return single;
  }
  for (int i = 0; i < n; ++i) maxlen = std::max<int>(maxlen, lengths[i]);
  return -1;
}

int lastUsed(const std::uint8_t* lengths, int n) {
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

}  // namespace

void SymbolCounts::add(const Symbol& s) {
  ++symbols;
  ++chars[charSymbolOf(s)];
  if (s.len) ++positions[positionSymbolOf(s.value - 1u)];
}

BlockCode::BlockCode(const SymbolCounts& counts, bool refine) : refine_(refine) {
  charsingle_ = lengthsOrSingle(counts.chars, kCharSymbols, charlen_, charmax_);
  possingle_ = lengthsOrSingle(counts.positions, kPositionSymbols, poslen_, posmax_);

  std::uint64_t bits = 16;
  if (charsingle_ >= 0) {
    bits += 5 + 5 + 9 + 9;  // empty code-length code, single character symbol
  } else {
    charcount_ = lastUsed(charlen_, kCharSymbols);
    chooseItems();
    bits += 9 + itemBits();
    bits += ptsingle_ >= 0 ? 5 + 5 : smallHeaderBits(ptlen_, kLengthSymbols, 3) + 5;
  }
  bits += possingle_ >= 0 ? 4 + 4 : smallHeaderBits(poslen_, kPositionSymbols, -1) + 4;
  headerbits_ = bits;
}

// Item choice for the character lengths: zero runs can be sent as single
// zeros (item 0), as 3..18 (item 1 + 4 bits) or 20..531 (item 2 + 9 bits). The
// best mix depends on the code-length code, which depends on the mix, so the
// two are refined in turn from the usual choice, keeping the smallest result.
void BlockCode::chooseItems() {
  auto itemsFor = [&](const std::vector<int>* plan) {
    std::vector<Item> items;
    int i = 0;
    while (i < charcount_) {
      if (charlen_[i]) {
        items.push_back({static_cast<std::uint8_t>(charlen_[i] + 2), 0});
        ++i;
        continue;
      }
      int run = 0;
      while (i + run < charcount_ && charlen_[i + run] == 0) ++run;
      i += run;
      if (!plan) {
        // The usual choice.
        if (run <= 2) {
          for (int k = 0; k < run; ++k) items.push_back({0, 0});
        } else if (run <= 18) {
          items.push_back({1, static_cast<std::uint16_t>(run - 3)});
        } else if (run == 19) {
          items.push_back({0, 0});
          items.push_back({1, 15});
        } else {
          items.push_back({2, static_cast<std::uint16_t>(run - 20)});
        }
        continue;
      }
      // Trace the cheapest split of this run back from its end.
      std::vector<Item> rev;
      int r = run;
      while (r > 0) {
        const int step = (*plan)[r];
        if (step == 1)
          rev.push_back({0, 0});
        else if (step <= 18)
          rev.push_back({1, static_cast<std::uint16_t>(step - 3)});
        else
          rev.push_back({2, static_cast<std::uint16_t>(step - 20)});
        r -= step;
      }
      items.insert(items.end(), rev.rbegin(), rev.rend());
    }
    return items;
  };

  auto buildPt = [&](const std::vector<Item>& items, std::uint8_t* ptlen, int& single, int& maxlen) {
    std::uint32_t freq[kLengthSymbols] = {};
    for (const Item& it : items) ++freq[it.code];
    single = lengthsOrSingle(freq, kLengthSymbols, ptlen, maxlen);
  };

  items_ = itemsFor(nullptr);
  int longestRun = 0;
  for (int i = 0, run = 0; i < charcount_; ++i) {
    run = charlen_[i] ? 0 : run + 1;
    longestRun = std::max(longestRun, run);
  }
  int ptmax = 0;
  buildPt(items_, ptlen_, ptsingle_, ptmax);
  std::uint64_t best = itemBits() + (ptsingle_ >= 0 ? 10 : smallHeaderBits(ptlen_, kLengthSymbols, 3) + 5);

  for (int round = 0; round < (refine_ ? 2 : 0); ++round) {
    // Price of each run item under the current code-length code.
    int cost[3];
    for (int k = 0; k < 3; ++k) {
      int bits = ptsingle_ >= 0 ? (ptsingle_ == k ? 0 : 6) : (ptlen_[k] ? ptlen_[k] : ptmax + 1);
      cost[k] = bits + (k == 1 ? 4 : k == 2 ? 9 : 0);
    }
    // Cheapest way to send every run length up to the longest run.
    std::vector<int> total(longestRun + 1, 0), step(longestRun + 1, 0);
    int prefixMin = std::numeric_limits<int>::max(), prefixArg = 0;  // over total[0..r-20]
    for (int r = 1; r <= longestRun; ++r) {
      total[r] = total[r - 1] + cost[0];
      step[r] = 1;
      for (int t = 3; t <= 18 && t <= r; ++t)
        if (total[r - t] + cost[1] < total[r]) {
          total[r] = total[r - t] + cost[1];
          step[r] = t;
        }
      if (r >= 20) {
        if (total[r - 20] < prefixMin) {
          prefixMin = total[r - 20];
          prefixArg = r - 20;
        }
        if (prefixMin + cost[2] < total[r]) {
          total[r] = prefixMin + cost[2];
          step[r] = r - prefixArg;
        }
      }
    }
    std::vector<Item> items = itemsFor(&step);
    std::uint8_t ptlen[kLengthSymbols];
    int single, maxlen;
    buildPt(items, ptlen, single, maxlen);
    std::swap(items, items_);
    std::uint8_t oldpt[kLengthSymbols];
    std::copy(ptlen_, ptlen_ + kLengthSymbols, oldpt);
    const int oldsingle = ptsingle_, oldmax = ptmax;
    std::copy(ptlen, ptlen + kLengthSymbols, ptlen_);
    ptsingle_ = single;
    ptmax = maxlen;
    const std::uint64_t bits =
        itemBits() + (ptsingle_ >= 0 ? 10 : smallHeaderBits(ptlen_, kLengthSymbols, 3) + 5);
    if (bits < best) {
      best = bits;
    } else {
      std::swap(items, items_);
      std::copy(oldpt, oldpt + kLengthSymbols, ptlen_);
      ptsingle_ = oldsingle;
      ptmax = oldmax;
      break;
    }
  }
}

std::uint64_t BlockCode::itemBits() const {
  std::uint64_t bits = 0;
  for (const Item& it : items_) {
    if (ptsingle_ < 0) bits += ptlen_[it.code];
    bits += it.code == 1 ? 4 : it.code == 2 ? 9 : 0;
  }
  return bits;
}

// Bits of a small-code length list after its count field.
std::uint64_t BlockCode::smallHeaderBits(const std::uint8_t* lengths, int n, int zerorun) const {
  const int count = lastUsed(lengths, n);
  std::uint64_t bits = 0;
  int i = 0;
  while (i < count) {
    bits += lengthFieldBits(lengths[i++]);
    if (i == zerorun) {
      bits += 2;
      while (i < count && i < zerorun + 3 && lengths[i] == 0) ++i;
    }
  }
  return bits;
}

std::uint64_t BlockCode::bodyBits(const SymbolCounts& counts) const {
  std::uint64_t bits = 0;
  for (int c = 0; c < kCharSymbols; ++c) bits += std::uint64_t(counts.chars[c]) * charlen_[c];
  for (int j = 0; j < kPositionSymbols; ++j)
    bits += std::uint64_t(counts.positions[j]) * (poslen_[j] + positionExtraBits(j));
  return bits;
}

int BlockCode::charBits(int c) const {
  if (charsingle_ >= 0) return c == charsingle_ ? 1 : 9;
  return charlen_[c] ? charlen_[c] : charmax_ + 1;
}

int BlockCode::positionBits(int j) const {
  if (possingle_ >= 0) return j == possingle_ ? 1 : 4;
  return poslen_[j] ? poslen_[j] : posmax_ + 1;
}

void BlockCode::writeSmall(BitWriter& out, const std::uint8_t* lengths, int n, int countbits,
                           int zerorun, int single) const {
  if (single >= 0) {
    out.put(countbits, 0);
    out.put(countbits, single);
    return;
  }
  const int count = lastUsed(lengths, n);
  out.put(countbits, count);
  int i = 0;
  while (i < count) {
    putLengthField(out, lengths[i++]);
    if (i == zerorun) {
      int z = 0;
      while (i < count && z < 3 && lengths[i] == 0) {
        ++i;
        ++z;
      }
      out.put(2, z);
    }
  }
}

void BlockCode::write(BitWriter& out, const Symbol* symbols, std::uint32_t count) const {
  out.put(16, count);
  if (charsingle_ >= 0) {
    out.put(5, 0);
    out.put(5, 0);
    out.put(9, 0);
    out.put(9, charsingle_);
  } else {
    writeSmall(out, ptlen_, kLengthSymbols, 5, 3, ptsingle_);
    std::uint16_t ptcode[kLengthSymbols];
    buildCodes(ptlen_, kLengthSymbols, ptcode);
    out.put(9, charcount_);
    for (const Item& it : items_) {
      if (ptsingle_ < 0) out.put(ptlen_[it.code], ptcode[it.code]);
      if (it.code == 1) out.put(4, it.extra);
      if (it.code == 2) out.put(9, it.extra);
    }
  }
  writeSmall(out, poslen_, kPositionSymbols, 4, -1, possingle_);

  std::uint16_t charcode[kCharSymbols], poscode[kPositionSymbols];
  buildCodes(charlen_, kCharSymbols, charcode);
  buildCodes(poslen_, kPositionSymbols, poscode);
  for (std::uint32_t k = 0; k < count; ++k) {
    const Symbol& s = symbols[k];
    const int c = charSymbolOf(s);
    if (charsingle_ < 0) out.put(charlen_[c], charcode[c]);
    if (s.len == 0) continue;
    const unsigned p = s.value - 1u;
    const int j = positionSymbolOf(p);
    if (possingle_ < 0) out.put(poslen_[j], poscode[j]);
    if (j > 1) out.put(j - 1, p - (1u << (j - 1)));
  }
}

}  // namespace lh5
