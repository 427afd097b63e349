// Most significant bit first, as the -lh5- decoder reads.
#pragma once

#include <cstdint>
#include <vector>

namespace lh5 {

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // Appends the low count bits of value (count at most 24).
  void put(int count, std::uint32_t value) {
    acc_ = (acc_ << count) | (value & ((1u << count) - 1));
    bits_ += count;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
    }
    acc_ &= (1u << bits_) - 1;
  }
  // Pads the last byte with zero bits.
  void flush() {
    if (bits_ > 0) put(8 - bits_, 0);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

}  // namespace lh5
