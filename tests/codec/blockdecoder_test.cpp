#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "codec/ccompress.h"
#include "tests/codec/streams.h"

namespace {
struct Decoded {
  std::uint16_t status;
  Bytes out;
};

// Decodes raw -lh5- data as a method 1 stream whose trailer claims
// `expected`; the output buffer is exactly that long.
Decoded decode(const Bytes& raw, const Bytes& expected) {
  const Bytes stream = frameTrailer(1, raw, expected);
  Decoded d{0, Bytes(expected.size(), 0xEE)};
  CCompress c;
  c.reporterrors = 0;
  d.status = c.ccm_decompressmemory(stream.data(), d.out.data(), 0, static_cast<std::int32_t>(stream.size()), 0,
                                    static_cast<std::uint32_t>(d.out.size()));
  return d;
}

Bytes block(const std::vector<Item>& items, long blockSize = -1) {
  BitWriter w;
  putBlock(w, flatCharLengths(), flatPosLengths(), items, blockSize);
  return w.finish();
}

std::vector<Item> literals(const Bytes& data) {
  std::vector<Item> items;
  for (auto b : data) items.push_back(Item::literal(b));
  return items;
}

Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(BlockDecoder, WorkedExamplesDecodeToAaaa) {
  const Bytes singleSymbols{0x00, 0x04, 0x00, 0x00, 0x06, 0x10, 0x00};
  const Bytes twoCodes{0x00, 0x02, 0x20, 0x04, 0x30, 0x11, 0x36, 0x45, 0x40, 0x10};
  for (const Bytes& raw : {singleSymbols, twoCodes}) {
    const Decoded d = decode(raw, bytes("aaaa"));
    EXPECT_EQ(d.status, ccm_noerror);
    EXPECT_EQ(d.out, bytes("aaaa"));
  }
}

TEST(BlockDecoder, ItemsOfEveryKindDecode) {
  const Bytes text = bytes("Tarnwell writes the setup floppy, cylinder by cylinder. ");
  std::vector<Item> items = literals(text);
  items.push_back(Item::match(256, 1));                                   // overlapping run
  items.push_back(Item::match(20, static_cast<int>(text.size()) + 256));  // back to the text
  for (int d : {1, 2, 3, 4, 7, 8, 9, 15, 16, 31, 64, 127, 128, 255, 256, 300})
    items.push_back(Item::match(3 + d % 200, d));
  const Bytes expected = expand(items);
  const Decoded d = decode(block(items), expected);
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, expected);
}

TEST(BlockDecoder, MatchOf256AtDistanceOneRepeatsTheByte) {
  const std::vector<Item> items{Item::literal('x'), Item::match(256, 1)};
  const Decoded d = decode(block(items), Bytes(257, 'x'));
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, Bytes(257, 'x'));
}

TEST(BlockDecoder, MatchesCrossChunksAndReachIntoThePreviousChunk) {
  const Bytes first = randomBytes(8190, 1);
  std::vector<Item> items = literals(first);
  items.push_back(Item::match(10, 8000));  // runs over the chunk end into position 0 of the next
  items.push_back(Item::literal('k'));
  items.push_back(Item::match(100, 8150));  // reads the upper part of the buffer
  items.push_back(Item::match(256, 8192));  // the whole window back
  const Bytes expected = expand(items);
  const Decoded d = decode(block(items), expected);
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, expected);
}

TEST(BlockDecoder, BlockSizeZeroMeans65536Symbols) {
  const Bytes data = randomBytes(65536 + 5, 2);
  const std::vector<Item> all = literals(data);
  Bytes raw;
  BitWriter w;
  putBlock(w, flatCharLengths(), flatPosLengths(), std::vector<Item>(all.begin(), all.begin() + 65536), 0);
  putBlock(w, flatCharLengths(), flatPosLengths(), std::vector<Item>(all.begin() + 65536, all.end()));
  const Decoded d = decode(w.finish(), data);
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, data);
}

TEST(BlockDecoder, SingleSymbolCodesCostNoBits) {
  // Block of 1,000: code-length code single symbol 0, character code the
  // single symbol 'q', position code single symbol 0. Nothing follows.
  BitWriter w;
  w.put(1000, 16);
  w.put(0, 5);
  w.put(0, 5);
  w.put(0, 9);
  w.put('q', 9);
  w.put(0, 4);
  w.put(0, 4);
  Decoded d = decode(w.finish(), Bytes(1000, 'q'));
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, Bytes(1000, 'q'));

  // A position code given as the single symbol 13: a match carries only its
  // 12 extra bits.
  std::vector<int> charlengths(510, 0);
  charlengths['a'] = 1;
  charlengths[256 + 10 - 3] = 1;  // length 10
  BitWriter v;
  v.put(2, 16);
  v.put(19, 5);
  for (int i = 0; i < 19; ++i) {
    putSmallLength(v, i < 13 ? 4 : 5);
    if (i == 2) v.put(0, 2);
  }
  const Code lenCode([] {
    std::vector<int> l(19, 4);
    for (int i = 13; i < 19; ++i) l[i] = 5;
    return l;
  }());
  v.put(510, 9);
  for (int len : charlengths) lenCode.put(v, len == 0 ? 0 : len + 2);
  v.put(0, 4);
  v.put(13, 4);
  v.put(0, 1);   // 'a'
  v.put(1, 1);   // match of 10
  v.put(0, 12);  // p = 4096: 4,097 back, before the first byte: zeros
  Bytes expected{'a'};
  expected.resize(11, 0);
  d = decode(v.finish(), expected);
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, expected);
}

TEST(BlockDecoder, ZeroRunOfTheCodeLengthCode) {
  // Code-length code: item 0 and one length item get one bit each. With a
  // run of 0 that item is 3 (length 1); with a run of 3 the items 3 to 5 are
  // skipped and it is item 6 (length 4).
  for (int z : {0, 3}) {
    const int item = z == 0 ? 3 : 6;
    BitWriter w;
    w.put(2, 16);
    w.put(static_cast<std::uint32_t>(item + 1), 5);
    putSmallLength(w, 1);  // item 0
    putSmallLength(w, 0);
    putSmallLength(w, 0);
    w.put(static_cast<std::uint32_t>(z), 2);
    for (int i = 3 + z; i < item; ++i) putSmallLength(w, 0);
    putSmallLength(w, 1);  // the length item
    // Character code: 2^length symbols of that length, a complete code.
    const int length = item - 2;
    const int symbols = 1 << length;
    w.put(static_cast<std::uint32_t>(symbols), 9);
    for (int s = 0; s < symbols; ++s) w.put(1, 1);
    w.put(0, 4), w.put(0, 4);
    w.put(0, length);
    w.put(static_cast<std::uint32_t>(symbols - 1), length);
    const Bytes expected{0, static_cast<std::uint8_t>(symbols - 1)};
    const Decoded d = decode(w.finish(), expected);
    EXPECT_EQ(d.status, ccm_noerror) << "z = " << z;
    EXPECT_EQ(d.out, expected) << "z = " << z;
  }
}

TEST(BlockDecoder, StopsAtTheSizeWithoutReadingTheRestOfTheBlock) {
  const Bytes data = bytes("enough said");
  // The block promises 40,000 symbols; only 11 are asked for and present.
  const Decoded d = decode(block(literals(data), 40000), data);
  EXPECT_EQ(d.status, ccm_noerror);
  EXPECT_EQ(d.out, data);
}

// Every way a block header can break a limit of the format ends in "Bad
// table", with nothing produced past that point.
TEST(BlockDecoder, BrokenLimitsAreBadTables) {
  struct Case {
    const char* what;
    std::function<void(BitWriter&)> header;
  };
  auto lengthCode = [](BitWriter& w) {  // all 19 items, lengths 4 and 5
    w.put(19, 5);
    for (int i = 0; i < 19; ++i) {
      putSmallLength(w, i < 13 ? 4 : 5);
      if (i == 2) w.put(0, 2);
    }
  };
  auto item = [](BitWriter& w, int i) {
    std::vector<int> l(19, 4);
    for (int k = 13; k < 19; ++k) l[k] = 5;
    Code(l).put(w, i);
  };
  const std::vector<Case> cases = {
      {"length count above 19", [](BitWriter& w) { w.put(20, 5); }},
      {"length single symbol 19", [](BitWriter& w) { w.put(0, 5), w.put(19, 5); }},
      {"code length 17",
       [](BitWriter& w) {
         w.put(2, 5);
         putSmallLength(w, 17);
       }},
      {"code length 20 (all ones)",
       [](BitWriter& w) {
         w.put(2, 5);
         w.put(0xFFFF, 16);
       }},
      {"character count above 510",
       [lengthCode, item](BitWriter& w) {
         lengthCode(w);
         w.put(511, 9);
         item(w, 3), item(w, 3);
         item(w, 2), w.put(488, 9);  // 508 zeros: 510 lengths, a complete code...
         item(w, 3);                 // ...and one length too many
         w.put(0, 4), w.put(0, 4);
       }},
      {"character single symbol 510",
       [](BitWriter& w) {
         w.put(0, 5), w.put(0, 5);
         w.put(0, 9), w.put(510, 9);
       }},
      // Two lengths of 1 and zeros for the rest: a complete code, if the run
      // that carries past 510 were let through.
      {"4-bit zero run past 510",
       [lengthCode, item](BitWriter& w) {
         lengthCode(w);
         w.put(510, 9);
         item(w, 3), item(w, 3);
         item(w, 2), w.put(471, 9);  // 491 zeros: 493 lengths
         item(w, 1), w.put(15, 4);   // 18 more: 511
         w.put(0, 4), w.put(0, 4);
       }},
      {"9-bit zero run past 510",
       [lengthCode, item](BitWriter& w) {
         lengthCode(w);
         w.put(510, 9);
         item(w, 3), item(w, 3);
         item(w, 2), w.put(489, 9);  // 509 zeros: 511 lengths
         w.put(0, 4), w.put(0, 4);
       }},
      {"position count above 14",
       [](BitWriter& w) {
         w.put(0, 5), w.put(0, 5);
         w.put(0, 9), w.put('a', 9);
         w.put(15, 4);
       }},
      {"position single symbol 14",
       [](BitWriter& w) {
         w.put(0, 5), w.put(0, 5);
         w.put(0, 9), w.put('a', 9);
         w.put(0, 4), w.put(14, 4);
       }},
      {"incomplete character code",
       [lengthCode, item](BitWriter& w) {
         lengthCode(w);
         w.put(2, 9);
         item(w, 3), item(w, 4);  // lengths 1 and 2 alone
       }},
  };
  for (const Case& k : cases) {
    const Bytes good = randomBytes(9000, 3);
    BitWriter w;
    putBlock(w, flatCharLengths(), flatPosLengths(), literals(good));
    w.put(100, 16);
    k.header(w);
    // Zero bits after the header: where a limit were not enforced, decoding
    // would go on (and produce zeros) instead of failing.
    for (int i = 0; i < 64; ++i) w.put(0, 16);
    Bytes expected = good;
    expected.resize(9100, 0);
    const Decoded d = decode(w.finish(), expected);
    SCOPED_TRACE(k.what);
    EXPECT_EQ(d.status, ccm_badtable);
    // The first chunk went out whole; the second holds the 808 good bytes and
    // then what the buffer held: the first chunk's bytes, never new ones.
    EXPECT_TRUE(std::equal(good.begin(), good.end(), d.out.begin()));
  }
}

}  // namespace
