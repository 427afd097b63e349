// The bit stream as the decoder's callers see it: a 16-bit window on the
// compressed data, filled one byte at a time and never more than compleft
// bytes. The block decoder reads the same stream through CCompressBitReader,
// which looks further ahead and hands back what it did not use.
#include "codec/ccompress.h"

std::uint8_t CCompress::ccm_fetchbyte() {
  if (inputkind == ccm_inputfile) {
    const int c = inputfile ? std::getc(inputfile) : EOF;
    return c == EOF ? 0xFF : static_cast<std::uint8_t>(c);  // an unreadable byte counts as 0xFF
  }
  return compNext_ ? *compNext_++ : 0;
}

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
  bitbuffer = n >= 16 ? 0 : static_cast<std::uint16_t>(bitbuffer << n);
  while (n > nextbytebits) {
    n -= nextbytebits;
    bitbuffer |= static_cast<std::uint16_t>(static_cast<std::uint32_t>(nextbyte) << n);
    if (compleft > 0) {
      nextbyte = ccm_fetchbyte();
      --compleft;
    } else {
      nextbyte = 0;
    }
    nextbytebits = 8;
  }
  nextbytebits = static_cast<std::int16_t>(nextbytebits - n);
  bitbuffer |= static_cast<std::uint16_t>(nextbyte >> nextbytebits);
}

std::uint16_t CCompress::ccm_getbits(int n) {
  const std::uint16_t value = n == 0 ? 0 : static_cast<std::uint16_t>(bitbuffer >> (16 - n));
  ccm_fillbits(n);
  return value;
}
