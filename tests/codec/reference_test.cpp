// The codec against a second opinion: the plain decoder of reference_decoder.h,
// itself checked against a real LHA program, on the limits of every code, on
// codes as deep as the format allows, and on random and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "codec/ccompress.h"
#include "tests/codec/lzh.h"
#include "tests/codec/reference_decoder.h"
#include "tests/codec/streams.h"

namespace {

struct Outcome {
  std::uint16_t status;
  Bytes out;
};

// Raw -lh5- data as a method 1 stream asking for size bytes whose trailer
// carries the CRC-32 of expected.
Outcome codecDecode(const Bytes& raw, std::uint32_t size, const Bytes& expected) {
  Bytes trailer = expected;
  trailer.resize(size);
  const Bytes stream = frameTrailer(1, raw, trailer);
  Outcome o{0, Bytes(size, 0xEE)};
  CCompress c;
  c.reporterrors = 0;
  o.status = c.ccm_decompressmemory(stream.data(), o.out.data(), 0, static_cast<std::int32_t>(stream.size()), 0, size);
  return o;
}

// The codec and the reference on the same data: the same status, and the
// same bytes when it decodes.
std::uint16_t expectAgreement(const Bytes& raw, std::uint32_t size) {
  Bytes expected;
  const bool decoded = reference::decodeLh5(raw, size, expected);
  const Outcome o = codecDecode(raw, size, expected);
  EXPECT_EQ(decoded ? ccm_noerror : ccm_badtable, o.status);
  if (decoded) {
    EXPECT_EQ(expected, o.out);
  }
  return o.status;
}

// A random complete code over count of the symbols, no code longer than
// maxLength: leaves of a binary tree split at random.
std::vector<int> randomLengths(int symbols, int count, int maxLength, std::mt19937& rng) {
  std::vector<int> leaves{1, 1};
  while (static_cast<int>(leaves.size()) < count) {
    const std::size_t at = rng() % leaves.size();
    if (leaves[at] >= maxLength) continue;
    ++leaves[at];
    leaves.push_back(leaves[at]);
  }
  std::vector<int> order(static_cast<std::size_t>(symbols));
  for (int s = 0; s < symbols; ++s) order[static_cast<std::size_t>(s)] = s;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> lengths(static_cast<std::size_t>(symbols), 0);
  for (std::size_t i = 0; i < leaves.size(); ++i) lengths[static_cast<std::size_t>(order[i])] = leaves[i];
  return lengths;
}

// Lengths 1, 2, ..., deepest - 1, deepest, deepest on symbols first.. : a
// complete code with two codes of the deepest length.
std::vector<int> deepLengths(int symbols, int first, int deepest) {
  std::vector<int> lengths(static_cast<std::size_t>(symbols), 0);
  for (int len = 1; len <= deepest; ++len) lengths[static_cast<std::size_t>(first + len - 1)] = len;
  lengths[static_cast<std::size_t>(first + deepest)] = deepest;
  return lengths;
}

TEST(Reference, DecodesWhatARealLhaProgramPacked) {
  TempDir dir;
  std::mt19937 rng(7);
  std::string text, noise, runs;
  for (int i = 0; i < 30000; ++i) text += "setup disk " + std::to_string(i % 977) + (i % 13 ? " " : "\n");
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>('a' + rng() % 23));
  for (int i = 0; i < 50000; ++i) runs.push_back(static_cast<char>(i / 700 % 3));
  const std::vector<std::string> contents{text, noise, runs};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    names.push_back("f" + std::to_string(i));
    dir.write(names.back(), contents[i]);
  }
  const std::vector<LzhMember> members = jlhaPack(dir, names);
  ASSERT_EQ(contents.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    ASSERT_EQ("-lh5-", members[i].method);
    Bytes out;
    ASSERT_TRUE(reference::decodeLh5(members[i].data, members[i].originalSize, out));
    EXPECT_EQ(bytes(contents[i]), out);
    expectAgreement(members[i].data, members[i].originalSize);
  }
}

// Each limit of each code, on both sides of it, through the block reader:
// the block header below, then zero bits, which decode as the code of all
// zeros and, after the block, as further valid blocks.
TEST(Reference, LimitsOfEveryCodeOnBothSides) {
  const std::vector<int> flatLength = [] {
    std::vector<int> l(19, 4);
    for (int i = 13; i < 19; ++i) l[i] = 5;
    return l;
  }();
  // A length list of a small code, all count lengths written.
  const auto smallLengths = [](BitWriter& w, const std::vector<int>& lengths, int countBits, bool zeroRun) {
    w.put(static_cast<std::uint32_t>(lengths.size()), countBits);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      putSmallLength(w, lengths[i]);
      if (zeroRun && i == 2) w.put(0, 2);
    }
  };
  const auto single = [](BitWriter& w, std::uint32_t symbol, int countBits) {
    w.put(0, countBits);
    w.put(symbol, countBits);
  };
  // The character-code lengths one item each, through the code-length code
  // of lengthLengths.
  const auto charLengths = [](BitWriter& w, const std::vector<int>& lengthLengths, const std::vector<int>& lengths) {
    const Code items(lengthLengths);
    w.put(static_cast<std::uint32_t>(lengths.size()), 9);
    for (int len : lengths) items.put(w, len == 0 ? 0 : len + 2);
  };
  const auto flatPosition = [&](BitWriter& w) { smallLengths(w, flatPosLengths(), 4, false); };
  // Two lengths of 1, then zero runs: items 2 (9 bits, 20..531) and 1
  // (4 bits, 3..18) that add up to zeros.
  const auto runs = [&](BitWriter& w, std::uint32_t count, std::vector<std::pair<int, std::uint32_t>> items) {
    const Code lengthItems(flatLength);
    w.put(count, 9);
    lengthItems.put(w, 3), lengthItems.put(w, 3);
    for (auto [item, value] : items) {
      lengthItems.put(w, item);
      w.put(value, item == 2 ? 9 : 4);
    }
  };

  struct Row {
    const char* what;
    bool accepted;
    std::function<void(BitWriter&)> header;
  };
  const std::vector<Row> rows = {
      // The code-length code: 19 symbols, count field 5 bits.
      {"length code count 19", true,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), charLengths(w, flatLength, flatCharLengths()), flatPosition(w);
       }},
      {"length code count 20", false, [&](BitWriter& w) { smallLengths(w, std::vector<int>(20, 5), 5, true); }},
      {"length code single symbol 18", true,
       [&](BitWriter& w) { single(w, 18, 5), single(w, 'a', 9), single(w, 0, 4); }},
      {"length code single symbol 19", false, [&](BitWriter& w) { single(w, 19, 5); }},
      {"length code with lengths up to 16", true,
       [&](BitWriter& w) {
         const std::vector<int> deep = deepLengths(17, 0, 16);
         smallLengths(w, deep, 5, true), charLengths(w, deep, flatCharLengths()), flatPosition(w);
       }},
      {"length code with a length of 17", false,
       [&](BitWriter& w) {
         smallLengths(w, {17, 1}, 5, true);
       }},
      // The character code: 510 symbols, count field 9 bits.
      {"character count 510", true,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), charLengths(w, flatLength, flatCharLengths()), flatPosition(w);
       }},
      {"character count 511", false,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true);
         std::vector<int> lengths = flatCharLengths();
         lengths.push_back(0);
         charLengths(w, flatLength, lengths);
       }},
      {"character single symbol 509", true, [&](BitWriter& w) { single(w, 0, 5), single(w, 509, 9), single(w, 0, 4); }},
      {"character single symbol 510", false, [&](BitWriter& w) { single(w, 0, 5), single(w, 510, 9); }},
      {"character lengths up to 16", true,
       [&](BitWriter& w) {
         std::vector<int> lengths = deepLengths(510, 250, 16);  // literals and match lengths
         smallLengths(w, flatLength, 5, true), charLengths(w, flatLength, lengths), flatPosition(w);
       }},
      {"character zero run of 9 bits ending at 510", true,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), runs(w, 510, {{2, 488}}), flatPosition(w);
       }},
      {"character zero run of 9 bits ending past 510", false,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), runs(w, 510, {{2, 489}});
       }},
      {"character zero run of 4 bits ending at 510", true,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), runs(w, 510, {{2, 470}, {1, 15}}), flatPosition(w);
       }},
      {"character zero run of 4 bits ending past 510", false,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), runs(w, 510, {{2, 471}, {1, 15}});
       }},
      {"character zero run past a smaller count", true,
       [&](BitWriter& w) {
         smallLengths(w, flatLength, 5, true), runs(w, 3, {{2, 488}}), flatPosition(w);
       }},
      // The position code: 14 symbols, count field 4 bits; 14 symbols give
      // no complete code deeper than 13.
      {"position count 14", true,
       [&](BitWriter& w) { single(w, 0, 5), single(w, 300, 9), smallLengths(w, flatPosLengths(), 4, false); }},
      {"position count 15", false,
       [&](BitWriter& w) { single(w, 0, 5), single(w, 300, 9), smallLengths(w, std::vector<int>(15, 4), 4, false); }},
      {"position single symbol 13", true, [&](BitWriter& w) { single(w, 0, 5), single(w, 300, 9), single(w, 13, 4); }},
      {"position single symbol 14", false, [&](BitWriter& w) { single(w, 0, 5), single(w, 300, 9), single(w, 14, 4); }},
      {"position lengths up to 13", true,
       [&](BitWriter& w) { single(w, 0, 5), single(w, 300, 9), smallLengths(w, deepLengths(14, 0, 13), 4, false); }},
      {"position with a length of 16", false,
       [&](BitWriter& w) {
         single(w, 0, 5), single(w, 300, 9), smallLengths(w, {16, 1}, 4, false);
       }},
      {"position with a length of 17", false,
       [&](BitWriter& w) {
         single(w, 0, 5), single(w, 300, 9), smallLengths(w, {17, 1}, 4, false);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BitWriter w;
    w.put(100, 16);
    row.header(w);
    for (int i = 0; i < 64; ++i) w.put(0, 16);
    const std::uint16_t status = expectAgreement(w.finish(), 1000);
    EXPECT_EQ(row.accepted ? ccm_noerror : ccm_badtable, status);
  }
}

// Codes as deep as 16 bits pass the direct table into the tree: the 16-bit
// lookup (ccm_lookup) and the block decoder's own give the same symbol and
// consume the same bits, for every symbol of fixed and random deep codes.
TEST(Reference, DeepCodesThroughBothLookups) {
  std::mt19937 rng(11);
  struct Case {
    int symbols, tableBits;
    std::vector<int> lengths;
  };
  std::vector<Case> cases{{510, ccm_charbits, deepLengths(510, 0, 16)},
                          {510, ccm_charbits, deepLengths(510, 493, 16)},
                          {ccm_positioncodes, ccm_smallbits, deepLengths(14, 0, 13)}};
  for (int i = 0; i < 20; ++i) cases.push_back({510, ccm_charbits, randomLengths(510, 2 + rng() % 509, 16, rng)});
  for (int i = 0; i < 20; ++i) cases.push_back({14, ccm_smallbits, randomLengths(14, 2 + rng() % 13, 16, rng)});
  const std::uint32_t marker = 0xA55A;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const Case& c = cases[k];
    const Code code(c.lengths);
    std::vector<std::uint8_t> lengths(c.lengths.begin(), c.lengths.end());
    for (int symbol = 0; symbol < c.symbols; ++symbol) {
      if (c.lengths[static_cast<std::size_t>(symbol)] == 0) continue;
      BitWriter w;
      code.put(w, symbol);
      w.put(marker, 16);
      const Bytes bits = w.finish();
      const bool chars = c.symbols == 510;
      for (bool fast : {false, true}) {
        CCompress d;
        ASSERT_TRUE(d.ccm_allocdecoder());
        std::uint8_t* table = chars ? d.charlengths : d.smalllengths;
        std::copy(lengths.begin(), lengths.end(), table);
        d.ccm_buildtable(c.symbols, table, c.tableBits, chars ? d.chartable : d.smalltable);
        ASSERT_EQ(ccm_noerror, d.status);
        d.ccm_setinputmemory(bits.data(), 0, static_cast<std::int32_t>(bits.size()));
        d.ccm_setcompressed(0, static_cast<std::uint32_t>(bits.size()));
        d.ccm_initbits();
        std::uint32_t got = 0;
        if (!fast) {
          got = d.ccm_lookup(chars ? d.chartable : d.smalltable, c.tableBits, c.symbols, table);
        } else if (chars) {
          d.blockcodesleft = 1;  // inside a block: no header is read
          got = d.ccm_decodechar();
        } else {
          // The match value: symbol j, then j - 1 extra bits (from the marker).
          const std::uint32_t p = d.ccm_decodeposition();
          got = 0;
          while (got < 14 && (p >> got) != 0) ++got;
          const int extra = got >= 2 ? static_cast<int>(got) - 1 : 0;
          EXPECT_EQ(marker >> (16 - extra) & ((1u << extra) - 1), extra ? p - (1u << extra) : 0);
          EXPECT_EQ(static_cast<std::uint32_t>(marker << extra & 0xFFFF) >> extra, d.ccm_getbits(16 - extra));
          EXPECT_EQ(static_cast<std::uint32_t>(symbol), got) << "fast";
          continue;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(symbol), got) << (fast ? "fast" : "16-bit");
        EXPECT_EQ(marker, d.ccm_getbits(16)) << (fast ? "fast" : "16-bit");
      }
    }
  }
}

// Random blocks of random complete codes, as they are and with bits flipped:
// the codec and the reference agree on every one.
TEST(Reference, CodecAgreesOnRandomAndDamagedStreams) {
  std::mt19937 rng(5);
  int decoded = 0, refused = 0;
  for (int round = 0; round < 200; ++round) {
    BitWriter w;
    std::vector<Item> all;
    const int blocks = 1 + static_cast<int>(rng() % 3);
    for (int b = 0; b < blocks; ++b) {
      const std::vector<int> charlengths = randomLengths(510, 2 + static_cast<int>(rng() % 300), 16, rng);
      const std::vector<int> posLengths = randomLengths(14, 14, 13, rng);
      std::vector<int> literalsWithCode, matchesWithCode;
      for (int s = 0; s < 510; ++s)
        if (charlengths[static_cast<std::size_t>(s)]) (s < 256 ? literalsWithCode : matchesWithCode).push_back(s);
      std::vector<Item> items;
      const int count = 1 + static_cast<int>(rng() % 400);
      for (int i = 0; i < count; ++i) {
        const bool match = !matchesWithCode.empty() && (literalsWithCode.empty() || rng() % 3 == 0);
        if (!match) {
          items.push_back(Item::literal(literalsWithCode[rng() % literalsWithCode.size()]));
        } else {
          const int distance = 1 + static_cast<int>(rng() % (rng() % 2 ? 8192 : 40));
          items.push_back(Item::match(matchesWithCode[rng() % matchesWithCode.size()] - 253, distance));
        }
      }
      putBlock(w, charlengths, posLengths, items);
      all.insert(all.end(), items.begin(), items.end());
    }
    Bytes raw = w.finish();
    const auto size = static_cast<std::uint32_t>(expand(all).size());
    if (round % 2) {
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
        raw[rng() % raw.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    } else {
      ASSERT_EQ(expand(all), [&] {
        Bytes out;
        reference::decodeLh5(raw, size, out);
        return out;
      }());
    }
    SCOPED_TRACE("round " + std::to_string(round));
    (expectAgreement(raw, size) == ccm_noerror ? decoded : refused)++;
  }
  EXPECT_GT(decoded, 100);
  EXPECT_GT(refused, 10);
}

}  // namespace
