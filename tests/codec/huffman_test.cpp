#include <gtest/gtest.h>

#include <vector>

#include "codec/ccompress.h"
#include "tests/codec/streams.h"

namespace {
class Huffman : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(c.ccm_allocdecoder()); }
  void TearDown() override { c.ccm_freedecoder(); }
  // Points the bit stream at data.
  void read(const Bytes& data) {
    input = data;
    c.ccm_setinputmemory(input.data(), 0, static_cast<std::int32_t>(input.size()));
    c.ccm_setcompressed(0, static_cast<std::uint32_t>(input.size()));
    c.ccm_initbits();
  }
  CCompress c;
  Bytes input;
};

TEST_F(Huffman, SmallCodeTableFromLengths2133) {
  std::uint8_t lengths[19] = {2, 1, 3, 3};
  c.ccm_buildtable(19, lengths, 8, c.smalltable);
  ASSERT_EQ(c.status, ccm_noerror);
  for (int i = 0; i < 256; ++i) {
    const int expected = i < 128 ? 1 : i < 192 ? 0 : i < 224 ? 2 : 3;
    ASSERT_EQ(c.smalltable[i], expected) << "entry " << i;
  }
  // Codes 10, 0, 110, 111: the bits 10 0 110 111 0... read as 0, 1, 2, 3.
  read({0b10011011, 0b10000000});
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 19, lengths), 0);
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 19, lengths), 1);
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 19, lengths), 2);
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 19, lengths), 3);
  EXPECT_EQ(c.bitbuffer, 0);
}

TEST_F(Huffman, TwoCodesOfOneBit) {
  std::uint8_t lengths[14] = {};
  lengths[5] = 1;
  lengths[9] = 1;
  c.ccm_buildtable(14, lengths, 8, c.smalltable);
  ASSERT_EQ(c.status, ccm_noerror);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.smalltable[i], i < 128 ? 5 : 9);
  read({0b01100000});
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 14, lengths), 5);
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 14, lengths), 9);
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 14, lengths), 9);
  EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 14, lengths), 5);
  EXPECT_EQ(c.bitbuffer, 0);
}

TEST_F(Huffman, IncompleteOrOversubscribedLengthsAreBadTables) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},                  // all zero
      {1, 1, 1},           // three codes of one bit
      {1, 2},              // one code of 1 and one of 2 bits alone
      {17, 1},             // no code is longer than 16 bits
      {2, 2, 2, 3, 3, 3},  // over-subscribed
  };
  for (const auto& list : cases) {
    std::uint8_t lengths[19] = {};
    for (size_t i = 0; i < list.size(); ++i) lengths[i] = list[i];
    for (int i = 0; i < 256; ++i) c.smalltable[i] = 0x4242;
    c.treeleft[19] = c.treeright[19] = 0x4242;
    c.status = ccm_noerror;
    c.ccm_buildtable(19, lengths, 8, c.smalltable);
    EXPECT_EQ(c.status, ccm_badtable);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c.smalltable[i], 0x4242);
    EXPECT_EQ(c.treeleft[19], 0x4242);
  }
}

TEST_F(Huffman, LongSmallCodesGoThroughTheTree) {
  // Lengths 1, 2, ..., 15, 16, 16: a complete code whose longest codes need
  // eight tree steps after the 8-bit table.
  std::uint8_t lengths[19] = {};
  for (int s = 0; s < 16; ++s) lengths[s] = static_cast<std::uint8_t>(s + 1);
  lengths[16] = 16;
  c.ccm_buildtable(19, lengths, 8, c.smalltable);
  ASSERT_EQ(c.status, ccm_noerror);
  // The codes are 0, 10, 110, ...: symbol s is s ones and a zero; symbol 16
  // is sixteen ones. Write symbols 16, 15, 9, 8, 0.
  BitWriter w;
  const Code code({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 0, 0});
  for (int s : {16, 15, 9, 8, 0}) code.put(w, s);
  read(w.finish());
  for (int s : {16, 15, 9, 8, 0}) EXPECT_EQ(c.ccm_lookup(c.smalltable, 8, 19, lengths), s);
}

TEST_F(Huffman, CompleteCharacterCodesStayWithinTheTree) {
  // Many codes longer than 12 bits under one table entry, and the deepest
  // chain (lengths 1 to 15, 16, 16).
  std::vector<std::vector<int>> shapes;
  {
    // Lengths 1 to 7 leave 512 units of 16-bit code space: one 13-bit code,
    // two 15-bit codes and 500 codes of 16 bits fill it.
    std::vector<int> l(510, 16);
    for (int s = 0; s < 7; ++s) l[s] = s + 1;
    l[7] = 13;
    l[8] = l[9] = 15;
    shapes.push_back(l);
  }
  {
    std::vector<int> l(510, 0);
    for (int s = 0; s < 15; ++s) l[s] = s + 1;
    l[15] = 16;
    l[16] = 16;
    shapes.push_back(l);
  }
  for (const auto& shape : shapes) {
    std::uint32_t kraft = 0;
    std::uint8_t lengths[510];
    for (int s = 0; s < 510; ++s) {
      lengths[s] = static_cast<std::uint8_t>(shape[s]);
      if (shape[s]) kraft += 1u << (16 - shape[s]);
    }
    ASSERT_EQ(kraft, 65536u);
    c.status = ccm_noerror;
    c.ccm_buildtable(510, lengths, 12, c.chartable);
    ASSERT_EQ(c.status, ccm_noerror);
    for (int i = 0; i < 4096; ++i) ASSERT_LE(c.chartable[i], 1018);
    for (int n = 510; n < 1019; ++n) {
      ASSERT_LE(c.treeleft[n], 1018);
      ASSERT_LE(c.treeright[n], 1018);
    }
    // Every symbol decodes back through table and tree.
    BitWriter w;
    const Code code(shape);
    for (int s = 0; s < 510; ++s)
      if (shape[s]) code.put(w, s);
    read(w.finish());
    for (int s = 0; s < 510; ++s)
      if (shape[s]) {
        ASSERT_EQ(c.ccm_lookup(c.chartable, 12, 510, lengths), s);
      }
  }
}
}  // namespace
