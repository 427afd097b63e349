#include "app/diskstream/diskstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
std::uint32_t size32(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A record of the given length whose header framing (method 3) declares
// `declared` uncompressed bytes; the rest is filler (the layout check never
// decodes).
std::string framed(std::uint32_t length, char fill, std::uint32_t declared = kDiskCylinderBytes) {
  std::string record = std::string(1, '\x03') + le32(0) + le32(declared) + le32(0) + le32(length - 17);
  return record + std::string(length - 17, fill);
}

std::vector<std::string> records(std::uint32_t length) {
  std::vector<std::string> out;
  for (std::uint32_t c = 0; c < kDiskCylinders; ++c) out.push_back(framed(length, static_cast<char>(c)));
  return out;
}
}  // namespace

TEST(DiskStream, BuildLaysOutSignatureLengthsRecordsAndCrc) {
  const std::string stream = diskstream_build(records(20), 0x11223344);
  ASSERT_EQ(stream.size(), 10u + 80u * (4u + 20u) + 4u);
  EXPECT_EQ(stream.substr(0, 10), "VkCompDisk");
  EXPECT_EQ(stream.substr(10, 4), std::string("\x14\x00\x00\x00", 4));
  EXPECT_EQ(stream.substr(stream.size() - 4), "\x44\x33\x22\x11");
}

TEST(DiskStream, ReaderWalksEveryRecordThenTheCrc) {
  const std::string stream = diskstream_build(records(21), 0xCAFEBABE);
  CDiskStreamReader reader(bytes(stream), size32(stream));
  for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
    const std::uint8_t* record = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(reader.nextRecord(record, length)) << c;
    ASSERT_EQ(length, 21u);
    EXPECT_EQ(record[20], c);
    EXPECT_EQ(record - bytes(stream), 10 + c * 25 + 4);
  }
  std::uint32_t crc = 0;
  ASSERT_TRUE(reader.storedCrc(crc));
  EXPECT_EQ(crc, 0xCAFEBABEu);
  EXPECT_TRUE(diskstream_checklayout(bytes(stream), size32(stream)));
}

TEST(DiskStream, TheLargestRecordFitsTheBlockBufferAndOneByteMoreDoesNot) {
  for (const std::uint32_t length : {kDiskMaxRecordBytes, kDiskMaxRecordBytes + 1}) {
    auto recs = records(17);
    recs[7] = framed(length, 'x');
    const std::string stream = diskstream_build(recs, 0);
    EXPECT_EQ(diskstream_checklayout(bytes(stream), size32(stream)), length == kDiskMaxRecordBytes) << length;
  }
}

TEST(DiskStream, DamagedLayoutsAreRefusedWithoutReadingPastTheMember) {
  const std::string whole = diskstream_build(records(18), 7);
  struct Case {
    const char* what;
    std::string member;
  } cases[] = {
      {"empty", ""},
      {"signature only", whole.substr(0, 10)},
      {"79 records and a CRC", diskstream_build(std::vector<std::string>(79, framed(18, 'a')), 7)},
      {"CRC cut short", whole.substr(0, whole.size() - 1)},
      {"last record cut short", whole.substr(0, whole.size() - 5)},
      {"length field cut short", whole.substr(0, 12)},
      {"a framing cut short", diskstream_build(std::vector<std::string>(80, framed(18, 'a').substr(0, 16)), 7)},
  };
  for (const Case& c : cases) {
    // A copy of exactly the member's size, so that ASan sees any read past it.
    std::vector<std::uint8_t> member(c.member.begin(), c.member.end());
    EXPECT_FALSE(diskstream_checklayout(member.data(), static_cast<std::uint32_t>(member.size()))) << c.what;
  }
  // A length near 2^32 must not wrap the bounds test around.
  std::string huge = whole;
  huge[10] = '\xF0', huge[11] = '\xFF', huge[12] = '\xFF', huge[13] = '\xFF';
  EXPECT_FALSE(diskstream_checklayout(bytes(huge), size32(huge)));
  // Bytes after the CRC are not read and do no harm.
  const std::string trailing = whole + "extra";
  EXPECT_TRUE(diskstream_checklayout(bytes(trailing), size32(trailing)));
}

TEST(DiskStream, EveryRecordMustBeFramedToDecodeToExactlyOneCylinder) {
  const auto withRecord7 = [](const std::string& record) {
    auto recs = records(30);
    recs[7] = record;
    return diskstream_build(recs, 0);
  };
  const std::string trailer = std::string(1, '\x01') + std::string(12, 'd') + le32(0) + le32(kDiskCylinderBytes);
  struct Case {
    const char* what;
    std::string record;
    bool accepted;
  } cases[] = {
      {"header framing, one cylinder", framed(30, 'x'), true},
      {"stored header framing (method 2)", "\x02" + framed(30, 'x').substr(1), true},
      {"trailer framing, one cylinder", trailer, true},
      {"stored trailer framing (method 0)", std::string(1, '\0') + trailer.substr(1), true},
      {"one byte short of a cylinder", framed(30, 'x', kDiskCylinderBytes - 1), false},
      {"one byte over a cylinder", framed(30, 'x', kDiskCylinderBytes + 1), false},
      {"nothing to decode", framed(30, 'x', 0), false},
      {"trailer framing of a short cylinder", trailer.substr(0, trailer.size() - 4) + le32(100), false},
      {"a method of no framing", "\x04" + framed(30, 'x').substr(1), false},
      {"an empty record", "", false},
      {"a trailer framing cut short", trailer.substr(0, 8), false},
  };
  for (const Case& c : cases) {
    const std::string stream = withRecord7(c.record);
    std::vector<std::uint8_t> member(stream.begin(), stream.end());
    EXPECT_EQ(diskstream_checklayout(member.data(), size32(stream)), c.accepted) << c.what;
  }
}

TEST(DiskStream, AFailedReadMovesNothing) {
  const std::string stream = diskstream_build(std::vector<std::string>(kDiskCylinders, "ab"), 7).substr(0, 10 + 6 + 3);
  CDiskStreamReader reader(bytes(stream), size32(stream));
  const std::uint8_t* record;
  std::uint32_t length;
  ASSERT_TRUE(reader.nextRecord(record, length));
  const std::uint32_t at = reader.position();
  EXPECT_FALSE(reader.nextRecord(record, length));
  EXPECT_EQ(reader.position(), at);
}
