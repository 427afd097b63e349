// The codec's one-step entry points: a length list, one symbol, one match
// position at a time. The decoding loop does not go through them, so a
// program that only decodes streams does not link this file.
#include "codec/bitreader.h"
#include "codec/block_steps.h"
#include "codec/ccompress.h"

using namespace lh5;

namespace {
// The next character-code symbol; status set and 0 on a bad block header.
inline std::uint32_t decodeChar(CCompress& c, CCompressBitReader& in) {
  if (c.blockcodesleft == 0 && !readBlockHeader(c, in)) return 0;
  --c.blockcodesleft;  // 16 bits: a block size of 0 gives 65,536 symbols
  in.refill();
  const Codes k(c);
  return lookup(k, in, k.chartable, ccm_charbits, ccm_charcodes, k.charlengths);
}

}  // namespace

void CCompress::ccm_readsmalllengths(int n, int countBits, int zeroRunPos) {
  CCompressBitReader in;
  in.load(*this);
  readSmallLengths(*this, in, n, countBits, zeroRunPos);
  in.store(*this);
}

void CCompress::ccm_readcharlengths() {
  CCompressBitReader in;
  in.load(*this);
  readCharLengths(*this, in);
  in.store(*this);
}

std::uint16_t CCompress::ccm_decodechar() {
  CCompressBitReader in;
  in.load(*this);
  const std::uint32_t symbol = decodeChar(*this, in);
  in.store(*this);
  return static_cast<std::uint16_t>(symbol);
}

std::uint16_t CCompress::ccm_decodeposition() {
  CCompressBitReader in;
  in.load(*this);
  in.refill();
  const std::uint32_t p = decodePosition(Codes(*this), in);
  in.store(*this);
  return static_cast<std::uint16_t>(p);
}
