// The fixture writer lays archives out as the format fixes them; the archive
// tests build on it, so its offsets are checked once here.
#include "tests/archive_fixtures/archive_writer.h"

#include <gtest/gtest.h>

namespace {
using namespace archive_fixtures;

TEST(FixtureWriter, ExampleArchiveOfTheSystemsOwnExecutable) {
  const std::string host(1000, 'H');
  const std::string dataPart(218588, 'd');
  std::string stream = headerStream(3, dataPart, 0x5b1eed02, 220076);
  Archive a;
  a.host = host;
  a.crcTrailer = true;
  a.members.push_back(memberFromStream("diskbldr.img", stream));
  const Built b = build(a);
  const std::uint32_t B = 1000;
  EXPECT_EQ(B + 218675, b.bytes.size());
  EXPECT_EQ(B, b.dataOffsets.at(0));
  EXPECT_EQ(B + 218605, b.directoryOffset);
  EXPECT_EQ(B + 218651, b.trailerOffset);
  EXPECT_EQ("VkCMP4" + le32(B) + le32(B + 218605), b.bytes.substr(b.trailerOffset, 14));
  EXPECT_EQ("VkCRCL" + le32(crc32(b.bytes.substr(0, B + 218665))), b.bytes.substr(B + 218665));
  // The entry: name length, name, stamps, attributes, sizes, offset, CRCs.
  EXPECT_EQ(le16(12) + "diskbldr.img" + le32(488762160) + le32(488780160) + le32(32) + le32(220076) + le32(218588) +
                le32(B) + le32(0x5b1eed02) + le32(crc32(dataPart)),
            b.bytes.substr(b.directoryOffset, 46));
}

TEST(FixtureWriter, EntryLengthsOfTheOlderLayouts) {
  for (const auto& [layout, length] :
       {std::pair{Layout::kVkCmp3, 30u + 4}, std::pair{Layout::kVkCmp2, 26u + 4}, std::pair{Layout::kVkComp, 36u}}) {
    Archive a;
    a.layout = layout;
    a.members.push_back(storedMember("name", "data"));
    a.members.push_back(storedMember("next", "more"));
    const Built b = build(a);
    EXPECT_EQ(length, b.entryOffsets[1] - b.entryOffsets[0]) << signature(layout);
    EXPECT_EQ(signature(layout), b.bytes.substr(b.trailerOffset, 6));
  }
}

TEST(FixtureWriter, Lh5DataComesFromARealLhaProgram) {
  const std::string text = sampleText(30000);
  const std::string packed = lh5Compress(text);
  EXPECT_LT(packed.size(), text.size() / 2);
  EXPECT_EQ(packed, lh5Compress(text));  // made once, then remembered
}

}  // namespace
