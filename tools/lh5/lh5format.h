// Constants and symbol helpers of the -lh5- compressed data.
#pragma once

#include <cstdint>

namespace lh5 {

constexpr int kWindow = 8192;  // farthest match distance
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kCharSymbols = 510;   // 0..255 literals, 256..509 lengths 3..256
constexpr int kLengthSymbols = 19;  // code-length code
constexpr int kPositionSymbols = 14;
constexpr int kMaxCodeBits = 16;
constexpr int kMaxBlockSymbols = 65535;  // the 16-bit block size field; 0 is avoided

// One decoded item: a literal (len 0) or a match of len bytes, dist bytes back.
struct Symbol {
  std::uint16_t len;    // 0 for a literal
  std::uint16_t value;  // the literal byte, or the distance (1..8192)
};

inline int charSymbolOf(const Symbol& s) { return s.len == 0 ? s.value : s.len + 253; }

// Position code j for p = distance - 1: 0 for p 0, else the bit length of p.
inline int positionSymbolOf(unsigned p) {
  int j = 0;
  while (p) {
    ++j;
    p >>= 1;
  }
  return j;
}
inline int positionExtraBits(int j) { return j > 1 ? j - 1 : 0; }

}  // namespace lh5
