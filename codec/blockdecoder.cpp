// The -lh5- block decoder: block headers (three length lists), then literals
// and matches into an 8,192-byte buffer that is both the chunk being produced
// and the history window. Every limit of the format is checked before the
// value is used; a stream that breaks one ends with "Bad table".
#include <cstring>
#include <new>

#include "codec/bitreader.h"
#include "codec/block_steps.h"
#include "codec/ccompress.h"

namespace {
constexpr std::uint32_t kWindowMask = ccm_windowsize - 1;

// Facts of the -lh5- bit layout.
// A block opens with the number of character-code symbols it holds (0: 65,536).
constexpr int kBlockSizeBits = 16;
// Width of the count (and of the single-symbol value) of each length list.
constexpr int kLengthCodeCountBits = 5;
constexpr int kCharCountBits = 9;
constexpr int kPositionCountBits = 4;
// In the code-length list, a 2-bit run of zero lengths follows the third length.
constexpr int kZeroRunAfter = 3;
constexpr int kZeroRunBits = 2;
// A small-code length is 3 bits; 7 there means "7, plus one per further 1 bit".
constexpr int kShortLengthBits = 3;
constexpr std::uint32_t kLongLength = 7;
constexpr std::uint32_t kLongestCode = 16;
// Items of the character-code length list that are not lengths: one zero, a
// run of 3 to 18 zeros (4 bits + 3), a run of 20 to 531 zeros (9 bits + 20).
// A larger item c is the length c - 2.
constexpr std::uint32_t kOneZero = 0;
constexpr std::uint32_t kShortZeroRun = 1;
constexpr std::uint32_t kLongZeroRun = 2;
constexpr int kShortZeroRunBits = 4;
constexpr std::uint32_t kShortZeroRunBase = 3;
constexpr int kLongZeroRunBits = 9;
constexpr std::uint32_t kLongZeroRunBase = 20;
constexpr std::uint32_t kLengthItemBias = 2;
// Character-code symbols 0 to 255 are literal bytes; symbol s from 256 on is
// a match of s - 253 bytes (3 to 256).
constexpr std::uint32_t kFirstMatchSymbol = 256;
constexpr std::uint32_t kShortestMatch = 3;
constexpr std::uint32_t kMatchLengthBias = kFirstMatchSymbol - kShortestMatch;  // 253

// Layout of the one block that holds the decoder storage.
constexpr std::size_t kTreeBytes = ccm_treesize * sizeof(std::uint16_t);
constexpr std::size_t kCharTableBytes = (1u << ccm_charbits) * sizeof(std::uint16_t);
constexpr std::size_t kSmallTableBytes = (1u << ccm_smallbits) * sizeof(std::uint16_t);
constexpr std::size_t kDecoderBytes =
    2 * kTreeBytes + kCharTableBytes + kSmallTableBytes + ccm_charcodes + ccm_lengthcodes;

// Ends the length list being read: its code is refused ("Bad table"), and
// decoding stops.
void refuseTable(CCompress& c) { c.status = ccm_badtable; }

}  // namespace

namespace lh5 {

void readSmallLengths(CCompress& c, CCompressBitReader& in, int n, int countBits, int zeroRunPos) {
  in.refill();
  const std::uint32_t count = in.get(countBits);
  if (count == 0) {
    const std::uint32_t only = in.get(countBits);
    if (only >= static_cast<std::uint32_t>(n)) return refuseTable(c);
    std::memset(c.smalllengths, 0, static_cast<std::size_t>(n));
    for (std::uint32_t i = 0; i < (1u << ccm_smallbits); ++i) c.smalltable[i] = static_cast<std::uint16_t>(only);
    return;
  }
  if (count > static_cast<std::uint32_t>(n)) return refuseTable(c);
  std::uint32_t i = 0;
  while (i < count) {
    in.refill();
    std::uint32_t length = static_cast<std::uint32_t>(in.acc >> (64 - kShortLengthBits));
    if (length == kLongLength) {
      // Each further 1 bit adds one; longer codes than kLongestCode do not exist.
      std::uint64_t mask = std::uint64_t{1} << (63 - kShortLengthBits);
      while ((in.acc & mask) && length <= kLongestCode) {
        mask >>= 1;
        ++length;
      }
      if (length > kLongestCode) return refuseTable(c);
      // The 3 bits, then length - 7 ones and the closing zero.
      in.consume(static_cast<int>(length) - kShortLengthBits);
    } else {
      in.consume(kShortLengthBits);
    }
    c.smalllengths[i++] = static_cast<std::uint8_t>(length);
    if (static_cast<int>(i) == zeroRunPos) {
      const std::uint32_t zeros = in.get(kZeroRunBits);
      if (i + zeros > static_cast<std::uint32_t>(n)) return refuseTable(c);
      std::memset(c.smalllengths + i, 0, zeros);
      i += zeros;
    }
  }
  std::memset(c.smalllengths + i, 0, static_cast<std::size_t>(n) - i);
  c.ccm_buildtable(n, c.smalllengths, ccm_smallbits, c.smalltable);
}

void readCharLengths(CCompress& c, CCompressBitReader& in) {
  in.refill();
  const std::uint32_t count = in.get(kCharCountBits);
  if (count == 0) {
    const std::uint32_t only = in.get(kCharCountBits);
    if (only >= static_cast<std::uint32_t>(ccm_charcodes)) return refuseTable(c);
    std::memset(c.charlengths, 0, ccm_charcodes);
    for (std::uint32_t i = 0; i < (1u << ccm_charbits); ++i) c.chartable[i] = static_cast<std::uint16_t>(only);
    return;
  }
  if (count > static_cast<std::uint32_t>(ccm_charcodes)) return refuseTable(c);
  std::uint32_t i = 0;
  while (i < count) {
    in.refill();
    const std::uint32_t item = lookup(Codes(c), in, c.smalltable, ccm_smallbits, ccm_lengthcodes, c.smalllengths);
    if (item <= kLongZeroRun) {
      const std::uint32_t zeros = item == kOneZero        ? 1
                                  : item == kShortZeroRun ? in.get(kShortZeroRunBits) + kShortZeroRunBase
                                                          : in.get(kLongZeroRunBits) + kLongZeroRunBase;
      if (i + zeros > static_cast<std::uint32_t>(ccm_charcodes)) return refuseTable(c);
      std::memset(c.charlengths + i, 0, zeros);
      i += zeros;
    } else {
      c.charlengths[i++] = static_cast<std::uint8_t>(item - kLengthItemBias);
    }
  }
  std::memset(c.charlengths + i, 0, ccm_charcodes - i);
  c.ccm_buildtable(ccm_charcodes, c.charlengths, ccm_charbits, c.chartable);
}

bool readBlockHeader(CCompress& c, CCompressBitReader& in) {
  in.refill();
  c.blockcodesleft = static_cast<std::uint16_t>(in.get(kBlockSizeBits));
  readSmallLengths(c, in, ccm_lengthcodes, kLengthCodeCountBits, kZeroRunAfter);
  if (c.status != ccm_noerror) return false;
  readCharLengths(c, in);
  if (c.status != ccm_noerror) return false;
  readSmallLengths(c, in, ccm_positioncodes, kPositionCountBits, ccm_nozerorun);
  return c.status == ccm_noerror;
}

}  // namespace lh5

namespace {
using namespace lh5;

// Copies n bytes of a match from window position from to position to,
// exactly as one byte at a time would (an overlap repeats the fresh bytes).
// to + n stays within the window; from may wrap around its end.
inline void copyMatch(std::uint8_t* window, std::uint32_t from, std::uint32_t to, std::uint32_t n) {
  if (from + n <= ccm_windowsize) {
    if (from > to || to - from >= n) {
      std::memmove(window + to, window + from, n);  // a source ahead of its target reads before it is written
      return;
    }
    const std::uint32_t distance = to - from;
    if (distance == 1) {
      std::memset(window + to, window[from], n);
      return;
    }
    if (distance >= 8) {
      while (n >= 8) {
        std::memcpy(window + to, window + from, 8);
        to += 8;
        from += 8;
        n -= 8;
      }
    }
    while (n-- > 0) window[to++] = window[from++];
    return;
  }
  while (n-- > 0) {
    window[to++] = window[from];
    from = (from + 1) & kWindowMask;
  }
}

// The decoding loop from window position r to count. It keeps the bit
// reader, the block count and the tables in locals; Memory picks the refill.
template <bool Memory>
void decodeLoop(CCompress& c, CCompressBitReader& reader, std::uint32_t count, std::uint8_t* window, std::uint32_t r) {
  CCompressBitReader in = reader;
  const Codes k(c);
  std::uint32_t blockLeft = c.blockcodesleft;
  for (;;) {
    if (blockLeft == 0) {
      CCompressBitReader header = in;
      const bool good = readBlockHeader(c, header);
      in = header;
      blockLeft = c.blockcodesleft;
      if (!good) break;
    }
    blockLeft = (blockLeft - 1) & 0xFFFF;  // a block size of 0 gives 65,536 symbols
    if (Memory)
      in.refillMemory();
    else
      in.refillSlow();
    const std::uint32_t symbol = lookup(k, in, k.chartable, ccm_charbits, ccm_charcodes, k.charlengths);
    if (symbol < kFirstMatchSymbol) {
      window[r++] = static_cast<std::uint8_t>(symbol);
      if (r == count) break;
      continue;
    }
    const std::uint32_t length = symbol - kMatchLengthBias;
    // A match takes at most 16 + 16 + 12 bits, and refill leaves 56.
    const std::uint32_t from = (r - decodePosition(k, in) - 1) & kWindowMask;
    const std::uint32_t room = count - r;
    if (length >= room) {
      copyMatch(window, from, r, room);
      c.matchleft = static_cast<std::int16_t>(length - room);
      c.copypos = static_cast<std::uint16_t>((from + room) & kWindowMask);
      break;
    }
    copyMatch(window, from, r, length);
    r += length;
  }
  c.blockcodesleft = static_cast<std::uint16_t>(blockLeft);
  reader = in;
}
}  // namespace

bool CCompress::ccm_allocdecoder() {
  ccm_freedecoder();
  decoderBlock_ = new (std::nothrow) std::uint8_t[kDecoderBytes]();
  if (!decoderBlock_) return false;
  std::uint8_t* p = decoderBlock_;
  treeleft = reinterpret_cast<std::uint16_t*>(p);
  p += kTreeBytes;
  treeright = reinterpret_cast<std::uint16_t*>(p);
  p += kTreeBytes;
  chartable = reinterpret_cast<std::uint16_t*>(p);
  p += kCharTableBytes;
  smalltable = reinterpret_cast<std::uint16_t*>(p);
  p += kSmallTableBytes;
  charlengths = p;
  p += ccm_charcodes;
  smalllengths = p;
  return true;
}

void CCompress::ccm_freedecoder() {
  delete[] decoderBlock_;
  decoderBlock_ = nullptr;
  treeleft = treeright = chartable = smalltable = nullptr;
  charlengths = smalllengths = nullptr;
}

void CCompress::ccm_startdecode() {
  ccm_initbits();
  blockcodesleft = 0;
  matchleft = 0;
}

void CCompress::ccm_decodechunk(std::uint32_t count, std::uint8_t* window) {
  if (count == 0 || count > ccm_windowsize) return;
  std::uint32_t r = 0;

  // A match left over from the previous chunk goes on from where it stopped.
  if (matchleft > 0) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(matchleft) < count ? static_cast<std::uint32_t>(matchleft) : count;
    copyMatch(window, copypos, 0, n);
    copypos = static_cast<std::uint16_t>((copypos + n) & kWindowMask);
    matchleft = static_cast<std::int16_t>(matchleft - static_cast<std::int16_t>(n));
    r = n;
    if (r == count) return;
  }

  CCompressBitReader in;
  in.load(*this);
  if (in.file)
    decodeLoop<false>(*this, in, count, window, r);
  else
    decodeLoop<true>(*this, in, count, window, r);
  in.store(*this);
}
