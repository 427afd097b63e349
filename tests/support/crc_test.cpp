#include "support/crc.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/hooks/program_hooks.h"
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

// The CRC register after n zero bytes, by powers of the one-zero-bit operator
// over GF(2): a second way to the CRC of a long run of zeros.
std::uint32_t afterZeros(std::uint32_t reg, std::uint64_t n) {
  using Matrix = std::array<std::uint32_t, 32>;
  const auto times = [](const Matrix& m, std::uint32_t v) {
    std::uint32_t sum = 0;
    for (int i = 0; v; ++i, v >>= 1)
      if (v & 1) sum ^= m[i];
    return sum;
  };
  const auto square = [&](const Matrix& m) {
    Matrix r{};
    for (int i = 0; i < 32; ++i) r[i] = times(m, m[i]);
    return r;
  };
  Matrix op{};  // one zero bit
  op[0] = 0xEDB88320u;
  for (int k = 1; k < 32; ++k) op[k] = 1u << (k - 1);
  for (int k = 0; k < 3; ++k) op = square(op);  // one zero byte
  for (; n; n >>= 1, op = square(op))
    if (n & 1) reg = times(op, reg);
  return reg;
}

TEST(Crc32, CountsNear4GiBEndAtTheirLastByte) {
  for (std::uint64_t n : {1u, 9u, 70000u})
    ASSERT_EQ(crcOf(std::string(n, '\0')), ~afterZeros(0xFFFFFFFFu, n)) << "the second way is wrong";

    // count bytes of zeros that end right at a page that may not be read. The
    // pages are never written: they all show the zero page, in 2 MiB steps
    // where the system has huge pages, so that the test takes no memory and
    // few page faults.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "4 GiB through the address checks takes minutes; the normal build runs it";
#endif
  const std::uint32_t count = 0xFFFFFFF9u;
  const std::size_t huge = std::size_t{2} << 20;
  const std::size_t readable = (static_cast<std::size_t>(count) + huge - 1) / huge * huge;
  const std::size_t mapped = readable + 2 * huge;
  void* map = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "no 4 GiB mapping here";
  auto* start = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(map) + huge - 1) / huge * huge);
  madvise(start, readable, MADV_HUGEPAGE);
  ASSERT_EQ(0, mprotect(start + readable, huge, PROT_NONE));
  std::uint32_t crc;
  crc_begin(crc);
  EXPECT_TRUE(crc_update(start + readable - count, count, crc));
  crc_end(crc);
  EXPECT_EQ(~afterZeros(0xFFFFFFFFu, count), crc);
  munmap(map, mapped);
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
  installProgramHooks();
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
