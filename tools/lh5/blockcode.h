// The codes of one block: the character and position codes chosen for its
// symbol counts, the code-length code that carries the character lengths, the
// exact size of the block header, and writing the block.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lh5/bitwriter.h"
#include "tools/lh5/lh5format.h"

namespace lh5 {

struct SymbolCounts {
  std::uint32_t chars[kCharSymbols] = {};
  std::uint32_t positions[kPositionSymbols] = {};
  std::uint32_t symbols = 0;

  void add(const Symbol& s);
};

class BlockCode {
 public:
  // refine: choose the zero-run items for the smallest header, rather than
  // the usual way (which is quicker, for estimates).
  explicit BlockCode(const SymbolCounts& counts, bool refine = true);

  std::uint64_t headerBits() const { return headerBits_; }
  // Bits of the block's symbols (codes and extra position bits).
  std::uint64_t bodyBits(const SymbolCounts& counts) const;

  // Bits that one symbol costs in this code; an unused symbol is priced as a
  // rare one would be if the code were rebuilt with it.
  int charBits(int c) const;
  int positionBits(int j) const;  // without the extra bits

  void write(BitWriter& out, const Symbol* symbols, std::uint32_t count) const;

 private:
  struct Item {
    std::uint8_t code;    // 0..18 of the code-length code
    std::uint16_t extra;  // run length field of items 1 and 2
  };

  void chooseItems();
  std::uint64_t itemBits() const;
  std::uint64_t smallHeaderBits(const std::uint8_t* lengths, int n, int zeroRun) const;
  void writeSmall(BitWriter& out, const std::uint8_t* lengths, int n, int countBits, int zeroRun, int single) const;

  std::uint8_t charLen_[kCharSymbols] = {};
  std::uint8_t posLen_[kPositionSymbols] = {};
  std::uint8_t ptLen_[kLengthSymbols] = {};
  bool refine_ = true;
  int charSingle_ = -1;  // the one symbol of a single-symbol code, else -1
  int posSingle_ = -1;
  int ptSingle_ = -1;
  int charCount_ = 0;  // lengths sent: up to the last used character symbol
  int charMax_ = 0, posMax_ = 0;
  std::vector<Item> items_;
  std::uint64_t headerBits_ = 0;
};

}  // namespace lh5
