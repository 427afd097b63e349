// The bit stream as the decoder's callers see it: a 16-bit window on the
// compressed data (bitbuffer, nextbyte, nextbytebits, compleft), never fed
// more than compleft bytes. There is one bit reader, CCompressBitReader
// (bitreader.h): each step here loads the window into it, moves on and
// hands back what it fetched ahead, so the fields stay exactly the 16-bit
// window's.
#include "codec/bitreader.h"
#include "codec/ccompress.h"

void CCompress::ccm_setcompressed(std::uint32_t dataoffset, std::uint32_t length) {
  if (inputkind == ccm_inputfile) {
    if (inputfile) std::fseek(inputfile, static_cast<long>(dataoffset), SEEK_SET);
    compNext_ = nullptr;
  } else {
    compNext_ = inputbase ? inputbase + dataoffset : nullptr;
    if (!compNext_) length = 0;
  }
  compleft = length;
}

void CCompress::ccm_initbits() {
  bitbuffer = 0;
  nextbyte = 0;
  nextbytebits = 0;
  ccm_fillbits(16);
}

void CCompress::ccm_fillbits(int n) {
  CCompressBitReader in;
  in.load(*this);
  in.refill();
  in.consume(n);
  in.store(*this);
}

std::uint16_t CCompress::ccm_getbits(int n) {
  const std::uint16_t value = n == 0 ? 0 : static_cast<std::uint16_t>(bitbuffer >> (16 - n));
  ccm_fillbits(n);
  return value;
}
