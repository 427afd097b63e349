// A second opinion on the codec: a plain -lh5- decoder and framing reader
// written from the format alone, for tests and the fuzz target to compare the
// codec with. A 16-bit bit buffer fed one byte at a time (zeros past the end
// of the data), codes decoded by walking their lengths one bit at a time (no
// tables, no trees), matches copied one byte at a time through a window that
// starts as zeros, and the limits of the format: a count or a single symbol
// outside its code, a length above 16, a zero run past the last symbol, or
// lengths that do not form a complete code are "Bad table". Slow on purpose.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/ccompress.h"
#include "tests/codec/streams.h"

namespace reference {

class BitBuffer {
 public:
  explicit BitBuffer(const Bytes& data) : data_(data) { fill(16); }
  // The next n (0..16) bits, consumed.
  std::uint32_t get(int n) {
    const std::uint32_t value = n == 0 ? 0 : buffer_ >> (16 - n);
    fill(n);
    return value;
  }
  // The next n (1..16) bits, left in place.
  std::uint32_t peek(int n) const { return buffer_ >> (16 - n); }
  void fill(int n) {
    while (n > held_) {
      n -= held_;
      buffer_ = static_cast<std::uint16_t>(buffer_ << held_ | byte_ >> (8 - held_));
      byte_ = next_ < data_.size() ? data_[next_] : 0;
      ++next_;
      held_ = 8;
    }
    buffer_ = static_cast<std::uint16_t>(buffer_ << n | byte_ >> (8 - n));
    byte_ = static_cast<std::uint8_t>(byte_ << n);
    held_ -= n;
  }

 private:
  const Bytes& data_;
  std::size_t next_ = 0;
  std::uint16_t buffer_ = 0;
  std::uint8_t byte_ = 0;  // its top held_ bits come next
  int held_ = 0;
};

struct BadTable {};

// A canonical code given by its lengths, or a single symbol that costs no bits.
class Code {
 public:
  Code() = default;
  static Code single(std::uint32_t symbol, std::uint32_t symbols) {
    if (symbol >= symbols) throw BadTable{};
    Code c;
    c.single_ = static_cast<int>(symbol);
    return c;
  }
  explicit Code(const std::vector<int>& lengths) {
    // Complete: the codes of all lengths fill the 16-bit code space exactly.
    std::uint32_t space = 0;
    for (int len : lengths)
      if (len > 0) space += 1u << (16 - len);
    if (space != 0x10000) throw BadTable{};
    // Canonical: shorter codes first, equal lengths in symbol order.
    for (int len = 1; len <= 16; ++len)
      for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == len) {
          ++count_[len];
          symbols_.push_back(static_cast<std::uint32_t>(s));
        }
  }
  // One more bit per step: the codes of each length are consecutive numbers
  // that follow the codes of the length before, shifted by one bit.
  std::uint32_t decode(BitBuffer& in) const {
    if (single_ >= 0) return static_cast<std::uint32_t>(single_);
    std::uint32_t first = 0, index = 0;
    for (int len = 1; len <= 16; ++len) {
      const std::uint32_t code = in.peek(len);
      if (code - first < count_[len]) {
        in.get(len);
        return symbols_[index + code - first];
      }
      index += count_[len];
      first = (first + count_[len]) << 1;
    }
    throw BadTable{};  // cannot happen for a complete code
  }

 private:
  std::uint32_t count_[17] = {};
  std::vector<std::uint32_t> symbols_;
  int single_ = -1;
};

inline Code readSmallCode(BitBuffer& in, std::uint32_t symbols, int countBits, bool zeroRun) {
  const std::uint32_t count = in.get(countBits);
  if (count == 0) return Code::single(in.get(countBits), symbols);
  if (count > symbols) throw BadTable{};
  std::vector<int> lengths(symbols, 0);
  std::uint32_t i = 0;
  while (i < count) {
    int length = static_cast<int>(in.get(3));
    if (length == 7)
      while (in.get(1) == 1)
        if (++length > 16) throw BadTable{};
    lengths[i++] = length;
    if (zeroRun && i == 3) {
      i += in.get(2);
      if (i > symbols) throw BadTable{};
    }
  }
  return Code(lengths);
}

inline Code readCharCode(BitBuffer& in, const Code& lengthCode) {
  const std::uint32_t count = in.get(9);
  if (count == 0) return Code::single(in.get(9), ccm_charcodes);
  if (count > ccm_charcodes) throw BadTable{};
  std::vector<int> lengths(ccm_charcodes, 0);
  std::uint32_t i = 0;
  while (i < count) {
    const std::uint32_t item = lengthCode.decode(in);
    if (item <= 2) {
      i += item == 0 ? 1 : item == 1 ? in.get(4) + 3 : in.get(9) + 20;
      if (i > ccm_charcodes) throw BadTable{};
    } else {
      lengths[i++] = static_cast<int>(item) - 2;
    }
  }
  return Code(lengths);
}

// size bytes of -lh5- data; false on a bad table.
inline bool decodeLh5(const Bytes& data, std::uint32_t size, Bytes& out) {
  out.clear();
  out.reserve(size);
  BitBuffer in(data);
  std::vector<std::uint8_t> window(ccm_windowsize, 0);
  std::uint32_t blockLeft = 0;
  Code charCode, positionCode;
  try {
    while (out.size() < size) {
      if (blockLeft == 0) {
        blockLeft = in.get(16);
        if (blockLeft == 0) blockLeft = 0x10000;
        const Code lengthCode = readSmallCode(in, ccm_lengthcodes, 5, true);
        charCode = readCharCode(in, lengthCode);
        positionCode = readSmallCode(in, ccm_positioncodes, 4, false);
      }
      --blockLeft;
      const std::uint32_t symbol = charCode.decode(in);
      if (symbol < 256) {
        window[out.size() % ccm_windowsize] = static_cast<std::uint8_t>(symbol);
        out.push_back(static_cast<std::uint8_t>(symbol));
        continue;
      }
      const std::uint32_t j = positionCode.decode(in);
      const std::uint32_t p = j == 0 ? 0 : (1u << (j - 1)) + in.get(static_cast<int>(j) - 1);
      for (std::uint32_t n = symbol - 253; n > 0 && out.size() < size; --n) {
        const std::size_t at = out.size();
        const std::uint8_t byte = window[(at - p - 1) % ccm_windowsize];
        window[at % ccm_windowsize] = byte;
        out.push_back(byte);
      }
    }
  } catch (const BadTable&) {
    return false;
  }
  return true;
}

inline std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Result {
  std::uint16_t status = ccm_noerror;
  Bytes out;            // the result; also on a failed final CRC check
  bool whole = false;   // out is the whole result (the data was read to the end)
  bool defined = true;  // out says what the output holds (not for unknown methods)
};

// The data part of one stream, described by method, size and CRC as the
// framing or a preset gives them.
inline Result decodeData(std::uint8_t method, const Bytes& data, std::uint32_t size, std::uint32_t crc,
                         std::uint32_t capacity) {
  Result r;
  if (size > capacity) return {ccm_notenoughlength, {}, false, false};
  if (method == 0 || method == 2) {
    if (data.size() > capacity) return {ccm_notenoughlength, {}, false, false};
    if (data.size() != size) return {ccm_failedcrc, {}, false, false};
    r.out = data;
  } else if (method == 1 || method == 3) {
    if (!decodeLh5(data, size, r.out)) return {ccm_badtable, {}, false, false};
  } else {
    r.defined = false;
  }
  r.whole = true;
  if (crc32Of(r.out) != crc) r.status = ccm_failedcrc;
  return r;
}

// One stream of length bytes in memory, into capacity bytes.
inline Result decodeStream(const Bytes& stream, std::uint32_t capacity) {
  if (stream.empty()) return {ccm_invalidoption, {}, false, false};
  const std::uint8_t method = stream[0];
  if (method == 2 || method == 3) {
    if (stream.size() < 17) return {ccm_invalidoption, {}, false, false};
    const Bytes data(stream.begin() + 17, stream.end());
    if (le32(stream, 5) > capacity) return {ccm_notenoughlength, {}, false, false};
    if (crc32Of(data) != le32(stream, 9)) return {ccm_failedcrc, {}, false, false};
    return decodeData(method, data, le32(stream, 5), le32(stream, 1), capacity);
  }
  if (stream.size() < 9) return {ccm_invalidoption, {}, false, false};
  const Bytes data(stream.begin() + 1, stream.end() - 8);
  return decodeData(method, data, le32(stream, stream.size() - 4), le32(stream, stream.size() - 8), capacity);
}

}  // namespace reference
