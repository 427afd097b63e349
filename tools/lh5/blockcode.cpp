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
int lengthsOrSingle(const std::uint32_t* freq, int n, std::uint8_t* lengths, int& maxLen) {
  const int used = buildLengths(freq, n, kMaxCodeBits, lengths);
  maxLen = 0;
  if (used <= 1) {
    int single = 0;
    for (int i = 0; i < n; ++i)
      if (freq[i]) single = i;
    std::fill(lengths, lengths + n, 0);
    return single;
  }
  for (int i = 0; i < n; ++i) maxLen = std::max<int>(maxLen, lengths[i]);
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
  charSingle_ = lengthsOrSingle(counts.chars, kCharSymbols, charLen_, charMax_);
  posSingle_ = lengthsOrSingle(counts.positions, kPositionSymbols, posLen_, posMax_);

  std::uint64_t bits = 16;
  if (charSingle_ >= 0) {
    bits += 5 + 5 + 9 + 9;  // empty code-length code, single character symbol
  } else {
    charCount_ = lastUsed(charLen_, kCharSymbols);
    chooseItems();
    bits += 9 + itemBits();
    bits += ptSingle_ >= 0 ? 5 + 5 : smallHeaderBits(ptLen_, kLengthSymbols, 3) + 5;
  }
  bits += posSingle_ >= 0 ? 4 + 4 : smallHeaderBits(posLen_, kPositionSymbols, -1) + 4;
  headerBits_ = bits;
}

// Item choice for the character lengths: zero runs can be sent as single
// zeros (item 0), as 3..18 (item 1 + 4 bits) or 20..531 (item 2 + 9 bits). The
// best mix depends on the code-length code, which depends on the mix, so the
// two are refined in turn from the usual choice, keeping the smallest result.
void BlockCode::chooseItems() {
  auto itemsFor = [&](const std::vector<int>* plan) {
    std::vector<Item> items;
    int i = 0;
    while (i < charCount_) {
      if (charLen_[i]) {
        items.push_back({static_cast<std::uint8_t>(charLen_[i] + 2), 0});
        ++i;
        continue;
      }
      int run = 0;
      while (i + run < charCount_ && charLen_[i + run] == 0) ++run;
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

  auto buildPt = [&](const std::vector<Item>& items, std::uint8_t* ptlen, int& single, int& maxLen) {
    std::uint32_t freq[kLengthSymbols] = {};
    for (const Item& it : items) ++freq[it.code];
    single = lengthsOrSingle(freq, kLengthSymbols, ptlen, maxLen);
  };

  items_ = itemsFor(nullptr);
  int longestRun = 0;
  for (int i = 0, run = 0; i < charCount_; ++i) {
    run = charLen_[i] ? 0 : run + 1;
    longestRun = std::max(longestRun, run);
  }
  int ptMax = 0;
  buildPt(items_, ptLen_, ptSingle_, ptMax);
  std::uint64_t best = itemBits() + (ptSingle_ >= 0 ? 10 : smallHeaderBits(ptLen_, kLengthSymbols, 3) + 5);

  for (int round = 0; round < (refine_ ? 2 : 0); ++round) {
    // Price of each run item under the current code-length code.
    int cost[3];
    for (int k = 0; k < 3; ++k) {
      int bits = ptSingle_ >= 0 ? (ptSingle_ == k ? 0 : 6) : (ptLen_[k] ? ptLen_[k] : ptMax + 1);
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
    int single, maxLen;
    buildPt(items, ptlen, single, maxLen);
    std::swap(items, items_);
    std::uint8_t oldPt[kLengthSymbols];
    std::copy(ptLen_, ptLen_ + kLengthSymbols, oldPt);
    const int oldSingle = ptSingle_, oldMax = ptMax;
    std::copy(ptlen, ptlen + kLengthSymbols, ptLen_);
    ptSingle_ = single;
    ptMax = maxLen;
    const std::uint64_t bits = itemBits() + (ptSingle_ >= 0 ? 10 : smallHeaderBits(ptLen_, kLengthSymbols, 3) + 5);
    if (bits < best) {
      best = bits;
    } else {
      std::swap(items, items_);
      std::copy(oldPt, oldPt + kLengthSymbols, ptLen_);
      ptSingle_ = oldSingle;
      ptMax = oldMax;
      break;
    }
  }
}

std::uint64_t BlockCode::itemBits() const {
  std::uint64_t bits = 0;
  for (const Item& it : items_) {
    if (ptSingle_ < 0) bits += ptLen_[it.code];
    bits += it.code == 1 ? 4 : it.code == 2 ? 9 : 0;
  }
  return bits;
}

// Bits of a small-code length list after its count field.
std::uint64_t BlockCode::smallHeaderBits(const std::uint8_t* lengths, int n, int zeroRun) const {
  const int count = lastUsed(lengths, n);
  std::uint64_t bits = 0;
  int i = 0;
  while (i < count) {
    bits += lengthFieldBits(lengths[i++]);
    if (i == zeroRun) {
      bits += 2;
      while (i < count && i < zeroRun + 3 && lengths[i] == 0) ++i;
    }
  }
  return bits;
}

std::uint64_t BlockCode::bodyBits(const SymbolCounts& counts) const {
  std::uint64_t bits = 0;
  for (int c = 0; c < kCharSymbols; ++c) bits += std::uint64_t(counts.chars[c]) * charLen_[c];
  for (int j = 0; j < kPositionSymbols; ++j)
    bits += std::uint64_t(counts.positions[j]) * (posLen_[j] + positionExtraBits(j));
  return bits;
}

int BlockCode::charBits(int c) const {
  if (charSingle_ >= 0) return c == charSingle_ ? 1 : 9;
  return charLen_[c] ? charLen_[c] : charMax_ + 1;
}

int BlockCode::positionBits(int j) const {
  if (posSingle_ >= 0) return j == posSingle_ ? 1 : 4;
  return posLen_[j] ? posLen_[j] : posMax_ + 1;
}

void BlockCode::writeSmall(BitWriter& out, const std::uint8_t* lengths, int n, int countBits, int zeroRun,
                           int single) const {
  if (single >= 0) {
    out.put(countBits, 0);
    out.put(countBits, single);
    return;
  }
  const int count = lastUsed(lengths, n);
  out.put(countBits, count);
  int i = 0;
  while (i < count) {
    putLengthField(out, lengths[i++]);
    if (i == zeroRun) {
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
  if (charSingle_ >= 0) {
    out.put(5, 0);
    out.put(5, 0);
    out.put(9, 0);
    out.put(9, charSingle_);
  } else {
    writeSmall(out, ptLen_, kLengthSymbols, 5, 3, ptSingle_);
    std::uint16_t ptCode[kLengthSymbols];
    buildCodes(ptLen_, kLengthSymbols, ptCode);
    out.put(9, charCount_);
    for (const Item& it : items_) {
      if (ptSingle_ < 0) out.put(ptLen_[it.code], ptCode[it.code]);
      if (it.code == 1) out.put(4, it.extra);
      if (it.code == 2) out.put(9, it.extra);
    }
  }
  writeSmall(out, posLen_, kPositionSymbols, 4, -1, posSingle_);

  std::uint16_t charCode[kCharSymbols], posCode[kPositionSymbols];
  buildCodes(charLen_, kCharSymbols, charCode);
  buildCodes(posLen_, kPositionSymbols, posCode);
  for (std::uint32_t k = 0; k < count; ++k) {
    const Symbol& s = symbols[k];
    const int c = charSymbolOf(s);
    if (charSingle_ < 0) out.put(charLen_[c], charCode[c]);
    if (s.len == 0) continue;
    const unsigned p = s.value - 1u;
    const int j = positionSymbolOf(p);
    if (posSingle_ < 0) out.put(posLen_[j], posCode[j]);
    if (j > 1) out.put(j - 1, p - (1u << (j - 1)));
  }
}

}  // namespace lh5
