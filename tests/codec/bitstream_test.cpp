#include <gtest/gtest.h>

#include <cstdio>

#include "codec/ccompress.h"
#include "tests/codec/streams.h"
#include "tests/common/temp_dir.h"

namespace {
// A codec whose bit stream reads length bytes at data.
void pointAt(CCompress& c, const Bytes& data) {
  c.ccm_setinputmemory(data.data(), 0, static_cast<std::int32_t>(data.size()));
  c.ccm_setcompressed(0, static_cast<std::uint32_t>(data.size()));
  c.ccm_initbits();
}

TEST(BitStream, ReadsFieldsMostSignificantBitFirst) {
  const Bytes data{0x12, 0x34, 0x56};
  CCompress c;
  pointAt(c, data);
  EXPECT_EQ(c.bitbuffer, 0x1234);
  EXPECT_EQ(c.nextbytebits, 0);
  EXPECT_EQ(c.compleft, 1u);
  EXPECT_EQ(c.ccm_getbits(4), 0x1);
  EXPECT_EQ(c.ccm_getbits(8), 0x23);
  EXPECT_EQ(c.ccm_getbits(12), 0x456);
  EXPECT_EQ(c.compleft, 0u);
  EXPECT_EQ(c.bitbuffer, 0);
}

TEST(BitStream, GetBitsZeroChangesNothing) {
  const Bytes data{0xA5, 0x3C, 0x0F};
  CCompress c;
  pointAt(c, data);
  c.ccm_getbits(3);
  const auto bitbuffer = c.bitbuffer;
  const auto nextbyte = c.nextbyte;
  const auto nextbytebits = c.nextbytebits;
  const auto compleft = c.compleft;
  EXPECT_EQ(c.ccm_getbits(0), 0);
  EXPECT_EQ(c.bitbuffer, bitbuffer);
  EXPECT_EQ(c.nextbyte, nextbyte);
  EXPECT_EQ(c.nextbytebits, nextbytebits);
  EXPECT_EQ(c.compleft, compleft);
}

TEST(BitStream, BitsPastTheEndAreZeros) {
  const Bytes data{0xFF, 0xEE};  // only the first byte belongs to the stream
  CCompress c;
  c.ccm_setinputmemory(data.data(), 0, 2);
  c.ccm_setcompressed(0, 1);
  c.ccm_initbits();
  EXPECT_EQ(c.bitbuffer, 0xFF00);
  EXPECT_EQ(c.ccm_getbits(16), 0xFF00);
  EXPECT_EQ(c.ccm_getbits(16), 0);
  EXPECT_EQ(c.compleft, 0u);
}

TEST(BitStream, GetBitsSixteenTakesTheWholeBuffer) {
  const Bytes data{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  CCompress c;
  pointAt(c, data);
  c.ccm_getbits(4);
  EXPECT_EQ(c.ccm_getbits(16), 0xEADB);
  EXPECT_EQ(c.bitbuffer, 0xEEF0);
  EXPECT_EQ(c.ccm_getbits(16), 0xEEF0);
  EXPECT_EQ(c.bitbuffer, 0x1000);
}

TEST(BitStream, TrailerFramingStartsDirectlyAfterTheMethodByte) {
  // Method 1 stream of "aaaa": the compressed data begins at byte 1.
  const Bytes stream{0x01, 0x00, 0x04, 0x00, 0x00, 0x06, 0x10, 0x00, 0x45, 0xe5, 0x98, 0xad, 0x04, 0x00, 0x00, 0x00};
  CCompress c;
  std::uint8_t out[4];
  c.ccm_setinputmemory(stream.data(), 0, static_cast<std::int32_t>(stream.size()));
  c.ccm_setoutputmemory(out, 0, sizeof out);
  ASSERT_EQ(c.ccm_decompress1(), ccm_noerror);
  EXPECT_EQ(std::string(out, out + 4), "aaaa");
}

TEST(BitStream, UnreadableFileBytesCountAsFF) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.write("short.bin", "\x12\x34").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  CCompress c;
  c.ccm_setinputfile(f, 0, 5);
  c.ccm_setcompressed(0, 4);  // two bytes more than the file holds
  c.ccm_initbits();
  EXPECT_EQ(c.ccm_getbits(16), 0x1234);
  EXPECT_EQ(c.ccm_getbits(16), 0xFFFF);
  EXPECT_EQ(c.ccm_getbits(16), 0);
  EXPECT_EQ(c.compleft, 0u);
  std::fclose(f);
}

// The decoder reads ahead through a 64-bit register; whatever it did, the
// 16-bit view afterwards is exactly what the byte-at-a-time stream holds,
// and a file stands where the byte-at-a-time stream would have left it.
TEST(BitStream, DecoderHandsBackTheSameStateAsTheByteStream) {
  Bytes data;
  for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  TempDir dir;
  // The file holds 36 of the 40 bytes: the last four read as 0xFF.
  const std::string path = dir.write("data.bin", std::string(data.begin(), data.end() - 4));
  for (const bool file : {false, true}) {
    for (int consumed : {0, 1, 7, 8, 9, 15, 16, 17, 23, 100, 250, 270, 288, 300, 310, 319, 320, 330, 400}) {
      std::FILE* f1 = std::fopen(path.c_str(), "rb");
      std::FILE* f2 = std::fopen(path.c_str(), "rb");
      CCompress slow, fast;
      for (CCompress* c : {&slow, &fast}) {
        if (file) {
          c->ccm_setinputfile(c == &slow ? f1 : f2, 0, 40);
          c->ccm_setcompressed(0, 40);
          c->ccm_initbits();
        } else {
          pointAt(*c, data);
        }
      }
      for (int left = consumed; left > 0; left -= 16) slow.ccm_getbits(left < 16 ? left : 16);
      // A position code given as the single symbol 13: every match value is
      // its 12 extra bits, read through the decoder's own reader.
      ASSERT_TRUE(fast.ccm_allocdecoder());
      for (int i = 0; i < 256; ++i) fast.smalltable[i] = 13;
      int left = consumed;
      for (; left >= 12; left -= 12) fast.ccm_decodeposition();
      fast.ccm_getbits(left);
      fast.ccm_freedecoder();
      SCOPED_TRACE(std::to_string(consumed) + (file ? " from a file" : " from memory"));
      EXPECT_EQ(fast.bitbuffer, slow.bitbuffer);
      EXPECT_EQ(fast.nextbyte, slow.nextbyte);
      EXPECT_EQ(fast.nextbytebits, slow.nextbytebits);
      EXPECT_EQ(fast.compleft, slow.compleft);
      if (file) {
        EXPECT_EQ(std::ftell(f2), std::ftell(f1));
      }
      EXPECT_EQ(fast.ccm_getbits(16), slow.ccm_getbits(16));
      std::fclose(f1);
      std::fclose(f2);
    }
  }
}
}  // namespace
