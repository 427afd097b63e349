// Test helpers: a small -lh5- writer that puts exactly the blocks, codes and
// items a test asks for on the wire (no match search), and the codec's four
// framings around a data part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/crc.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::uint32_t crc32Of(const Bytes& data) {
  std::uint32_t crc;
  crc_begin(crc);
  if (!data.empty()) crc_update(data.data(), static_cast<std::uint32_t>(data.size()), crc);
  crc_end(crc);
  return crc;
}

inline void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Header framing: method 2 or 3.
inline Bytes frameHeader(std::uint8_t method, const Bytes& data, const Bytes& result) {
  Bytes out;
  out.reserve(17 + data.size());
  out.push_back(method);
  put32(out, crc32Of(result));
  put32(out, static_cast<std::uint32_t>(result.size()));
  put32(out, crc32Of(data));
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Trailer framing: method 0 or 1.
inline Bytes frameTrailer(std::uint8_t method, const Bytes& data, const Bytes& result) {
  Bytes out;
  out.reserve(9 + data.size());
  out.push_back(method);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32Of(result));
  put32(out, static_cast<std::uint32_t>(result.size()));
  return out;
}

// Writes bits most significant first.
class BitWriter {
 public:
  void put(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  Bytes finish() {
    Bytes out = out_;
    if (count_) out.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
    return out;
  }

 private:
  Bytes out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

// Canonical codes for a list of lengths (shorter codes first, then by symbol).
struct Code {
  std::vector<int> lengths;
  std::vector<std::uint32_t> codes;
  explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(lengths.size()) {
    std::uint32_t next = 0;
    for (int len = 1; len <= 16; ++len) {
      for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == len) codes[s] = next++;
      next <<= 1;
    }
  }
  void put(BitWriter& w, int symbol) const { w.put(codes[symbol], lengths[symbol]); }
};

// One item of a block: a literal byte or a match (length 3..256, distance 1..8192).
struct Item {
  int length;  // 0 for a literal
  int value;   // the byte, or the distance
  static Item literal(int byte) { return {0, byte}; }
  static Item match(int length, int distance) { return {length, distance}; }
};

// A small-code length as the format writes it: 3 bits, or 7 and a unary tail.
inline void putSmallLength(BitWriter& w, int length) {
  if (length < 7) {
    w.put(static_cast<std::uint32_t>(length), 3);
    return;
  }
  w.put(7, 3);
  for (int i = 7; i < length; ++i) w.put(1, 1);
  w.put(0, 1);
}

// Writes one block with explicit code lengths for the character and position
// codes; the code-length code covers all 19 items (13 of length 4, 6 of
// length 5), zeros go out one by one. blockSize defaults to the item count.
inline void putBlock(BitWriter& w, const std::vector<int>& charlengths, const std::vector<int>& posLengths,
                     const std::vector<Item>& items, long blockSize = -1) {
  w.put(static_cast<std::uint32_t>(blockSize < 0 ? items.size() : blockSize) & 0xFFFF, 16);
  std::vector<int> lenLengths(19, 4);
  for (int i = 13; i < 19; ++i) lenLengths[i] = 5;
  w.put(19, 5);
  for (int i = 0; i < 19; ++i) {
    putSmallLength(w, lenLengths[i]);
    if (i == 2) w.put(0, 2);
  }
  const Code lenCode(lenLengths);
  w.put(510, 9);
  for (int len : charlengths) lenCode.put(w, len == 0 ? 0 : len + 2);
  w.put(14, 4);
  for (int len : posLengths) putSmallLength(w, len);

  const Code charCode(charlengths), posCode(posLengths);
  for (const Item& item : items) {
    if (item.length == 0) {
      charCode.put(w, item.value);
      continue;
    }
    charCode.put(w, item.length + 253);
    const int p = item.value - 1;
    int j = 0;
    while (j < 14 && (p >> j) != 0) ++j;  // j = bit width of p
    posCode.put(w, j);
    if (j >= 2) w.put(static_cast<std::uint32_t>(p) & ((1u << (j - 1)) - 1), j - 1);
  }
}

// Lengths of a complete code over all 510 character symbols: 2 symbols of
// length 8 and 508 of length 9 (2/256 + 508/512 = 1).
inline std::vector<int> flatCharLengths() {
  std::vector<int> l(510, 9);
  l[0] = l[1] = 8;
  return l;
}

// Lengths of a complete code over the 14 position symbols: 2 of length 3 and
// 12 of length 4 (2/8 + 12/16 = 1).
inline std::vector<int> flatPosLengths() {
  std::vector<int> l(14, 4);
  l[0] = l[1] = 3;
  return l;
}

// What a list of items decodes to.
inline Bytes expand(const std::vector<Item>& items, Bytes out = {}) {
  for (const Item& item : items) {
    if (item.length == 0) {
      out.push_back(static_cast<std::uint8_t>(item.value));
      continue;
    }
    for (int i = 0; i < item.length; ++i) {
      const long from = static_cast<long>(out.size()) - item.value;
      out.push_back(from >= 0 ? out[static_cast<size_t>(from)] : 0);
    }
  }
  return out;
}
