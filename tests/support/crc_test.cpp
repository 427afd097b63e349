#include "support/crc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vcl/application.h"
#include "tests/common/as_nobody.h"
#include "tests/common/temp_dir.h"

namespace {

std::uint32_t crcOf(const std::string& bytes) {
  std::uint32_t crc;
  crc_begin(crc);
  crc_update(bytes.data(), static_cast<std::uint32_t>(bytes.size()), crc);
  crc_end(crc);
  return crc;
}

TEST(Crc32, CheckValueAndEmptyInput) {
  EXPECT_EQ(0xCBF43926u, crcOf("123456789"));
  std::uint32_t crc;
  crc_begin(crc);
  crc_end(crc);
  EXPECT_EQ(0u, crc);
  EXPECT_EQ(0x352441C2u, crcOf("abc"));
}

TEST(Crc32, CountZeroLeavesTheValue) {
  std::uint32_t crc = 0x12345678u;
  EXPECT_FALSE(crc_update("x", 0, crc));
  EXPECT_EQ(0x12345678u, crc);
}

TEST(Crc32, PiecesEqualOneUpdate) {
  std::string data;
  for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
  const std::uint32_t whole = crcOf(data);
  for (size_t piece : {1u, 7u, 512u, 16384u, 65537u}) {
    std::uint32_t crc;
    crc_begin(crc);
    for (size_t at = 0; at < data.size(); at += piece) {
      const size_t n = std::min(piece, data.size() - at);
      EXPECT_TRUE(crc_update(data.data() + at, static_cast<std::uint32_t>(n), crc));
    }
    crc_end(crc);
    EXPECT_EQ(whole, crc) << "piece size " << piece;
  }
}

class Crc32File : public ::testing::Test {
 protected:
  TempDir dir;
  std::string data;
  std::string path;
  void SetUp() override {
    for (int i = 0; i < 40000; ++i) data.push_back(static_cast<char>(i * 7 + (i >> 9)));
    path = dir.write("data.bin", data);
  }
};

TEST_F(Crc32File, WholeFileAndRanges) {
  std::uint32_t crc = 0;
  ASSERT_TRUE(crc_file(path.c_str(), crc));
  EXPECT_EQ(crcOf(data), crc);

  struct Range {
    std::uint32_t start, count;
  } ranges[] = {{0, 1}, {100, 20000}, {16383, 2}, {39999, 1}, {0, 40000}};
  for (const Range& r : ranges) {
    ASSERT_TRUE(crc_filerange(path.c_str(), r.start, r.count, crc));
    EXPECT_EQ(crcOf(data.substr(r.start, r.count)), crc) << r.start << "+" << r.count;
  }
}

TEST_F(Crc32File, RangePastTheEndCoversTheRest) {
  std::uint32_t crc = 0;
  ASSERT_TRUE(crc_filerange(path.c_str(), 30000, 50000, crc));
  EXPECT_EQ(crcOf(data.substr(30000)), crc);
  ASSERT_TRUE(crc_filerange(path.c_str(), 40000, 10, crc));
  EXPECT_EQ(0u, crc);
}

TEST_F(Crc32File, PumpsMessagesBetweenChunks) {
  const unsigned long before = Application->PumpCount();
  std::uint32_t crc = 0;
  ASSERT_TRUE(crc_file(path.c_str(), crc));
  EXPECT_EQ(3u, Application->PumpCount() - before);  // 40,000 bytes in 16,384-byte chunks
}

TEST_F(Crc32File, MissingOrUnreadableFile) {
  std::uint32_t crc = 0;
  const std::string missing = dir.path() + "/missing.bin";
  EXPECT_FALSE(crc_file(missing.c_str(), crc));
  EXPECT_FALSE(crc_filerange(missing.c_str(), 0, 10, crc));
  EXPECT_FALSE(crc_file(dir.path().c_str(), crc)) << "a folder is not a readable file";
  chmod(dir.path().c_str(), 0755);  // the folder may be entered, the file not read
  chmod(path.c_str(), 0);
  EXPECT_EXIT(asNobody([&] { std::_Exit(crc_file(path.c_str(), crc) ? 1 : 0); }), ::testing::ExitedWithCode(0), "");
}

}  // namespace
