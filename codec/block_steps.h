// The steps of the -lh5- block decoder that the decoding loop
// (blockdecoder.cpp) shares with the codec's one-step entry points
// (symbol_steps.cpp): the tables of a block, one symbol, one match position,
// and the three length lists of a block header.
#pragma once

#include <cstdint>

#include "codec/bitreader.h"
#include "codec/ccompress.h"

namespace lh5 {

// The tables of the current block, held in locals by the decoding loop:
// its byte stores may alias any memory, locals they cannot.
struct Codes {
  const std::uint16_t* chartable;
  const std::uint8_t* charlengths;
  const std::uint16_t* smalltable;
  const std::uint8_t* smalllengths;
  const std::uint16_t* treeleft;
  const std::uint16_t* treeright;
  explicit Codes(const CCompress& c)
      : chartable(c.chartable),
        charlengths(c.charlengths),
        smalltable(c.smalltable),
        smalllengths(c.smalllengths),
        treeleft(c.treeleft),
        treeright(c.treeright) {}
};

// Decodes one symbol: the table entry of the next tableBits bits, then one
// tree step per further bit for the long codes. The caller has refilled.
inline std::uint32_t lookup(const Codes& k, CCompressBitReader& in, const std::uint16_t* table, int tableBits,
                            std::uint32_t n, const std::uint8_t* lengths) {
  std::uint32_t j = table[in.acc >> (64 - tableBits)];
  if (j >= n) {
    std::uint64_t mask = std::uint64_t{1} << (63 - tableBits);
    do {
      j = (in.acc & mask) ? k.treeright[j] : k.treeleft[j];
      mask >>= 1;
    } while (j >= n);
  }
  in.consume(lengths[j]);
  return j;
}

// The match value p (distance p + 1): a code of up to 16 bits and up to 12
// extra bits, so 28 bits must be in the reader.
inline std::uint32_t decodePosition(const Codes& k, CCompressBitReader& in) {
  const std::uint32_t j = lookup(k, in, k.smalltable, ccm_smallbits, ccm_positioncodes, k.smalllengths);
  if (j == 0) return 0;
  return (1u << (j - 1)) + in.get(static_cast<int>(j) - 1);
}

// Reads a small-code length list (n symbols, count field width countBits,
// zero run after length zeroRunPos or ccm_nozerorun) and builds smalltable;
// a list that breaks a limit of the format sets "Bad table".
void readSmallLengths(CCompress& c, CCompressBitReader& in, int n, int countBits, int zeroRunPos);
// Reads the character-code length list and builds chartable.
void readCharLengths(CCompress& c, CCompressBitReader& in);
// Reads a block header; false (with status set) when the block is bad.
bool readBlockHeader(CCompress& c, CCompressBitReader& in);

}  // namespace lh5
