// Opening archives: finding the trailers, reading the four directory layouts,
// and failing cleanly on damaged ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "archive_test_support.h"
#include "tests/common/as_nobody.h"

namespace archive_test {
namespace {

// One member's expected name and extracted bytes.
struct Content {
  std::string name;
  std::string data;
};

// Members of every kind a layout can carry, with the data they must give back.
std::vector<Content> contents(fx::Layout layout, std::vector<fx::Member>& members) {
  // Fills the members for a layout and returns what listing and extraction must give back, in the
  // same order. The newer two layouts get stored, compressed and empty members; kVkCmp2 mixes
  // trailer-framed and header-framed streams; kVkComp gets only unframed members with upper-case
  // names.
  const std::string small = "abc";
  const std::string big = fx::sampleText(40000, 3);
  members.clear();
  switch (layout) {
    case fx::Layout::kVkCmp4:
    case fx::Layout::kVkCmp3:
      members = {fx::storedMember("docs\\readme.txt", small), fx::compressedMember("diskbldr.img", big),
                 fx::storedMember("empty", "")};
      return {{"docs\\readme.txt", small}, {"diskbldr.img", big}, {"empty", ""}};
    case fx::Layout::kVkCmp2:
      members = {fx::trailerMember("stored.txt", small, false), fx::trailerMember("packed.img", big, true),
                 fx::storedMember("header.txt", "header framed")};
      return {{"stored.txt", small}, {"packed.img", big}, {"header.txt", "header framed"}};
    case fx::Layout::kVkComp:
      members = {fx::unframedMember("STORED.TXT", small, false), fx::unframedMember("PACKED.IMG", big, true),
                 fx::unframedMember("TWELVECHARS1", "x", false)};
      return {{"STORED.TXT", small}, {"PACKED.IMG", big}, {"TWELVECHARS1", "x"}};
  }
  // Reached only for a value outside the four layouts.
  return {};
}

class Opening : public ArchiveTest {};

TEST_F(Opening, EveryLayoutListsAndExtractsItsMembers) {
  // The loops cover 4 layouts x 2 hosts x CRC trailer on or off, which is 16 archives.
  for (fx::Layout layout : {fx::Layout::kVkCmp4, fx::Layout::kVkCmp3, fx::Layout::kVkCmp2, fx::Layout::kVkComp})
    for (const std::string host : {"", "MZ\x90\0host prefix of an executable"})
      for (bool crc : {false, true}) {
        SCOPED_TRACE(std::string(fx::signature(layout)) + (host.empty() ? " no host" : " host") + (crc ? " crc" : ""));
        fx::Archive a;
        a.layout = layout;
        a.host = host;
        a.crcTrailer = crc;
        const std::vector<Content> expected = contents(layout, a.members);
        const std::string path = write("archive.bin", a);

        CCompressFile archive;
        ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
        // base is where the archive begins, so it equals the length of the host prefix in front of
        // it.
        EXPECT_EQ(host.size(), archive.base);
        EXPECT_EQ(crc, archive.hadcrctrailer == 1);
        ASSERT_EQ(static_cast<int>(expected.size()), memberCount(archive));
        for (std::size_t i = 0; i < expected.size(); ++i) {
          char name[64];
          ASSERT_EQ(0, archive.ccf_getfilename(static_cast<std::int32_t>(i + 1), name));
          EXPECT_EQ(expected[i].name, name);
          // The status starts at 0xFFFF so the check proves that extraction wrote 0.
          std::uint16_t status = 0xFFFF;
          EXPECT_EQ(expected[i].data, extract(archive, name, 65536, &status));
          EXPECT_EQ(0, status);
        }
        EXPECT_EQ(0, archive.ccf_close());
        // Each iteration writes the same file name, so the previous archive is removed first.
        std::remove(path.c_str());
      }
  // Across all 16 archives no message box was shown.
  EXPECT_TRUE(boxes.shown().empty());
}

// Mode 1 on a missing path succeeds with an opened, empty archive at base 0. Mode 0 returns 4.
TEST_F(Opening, MissingFile) {
  const std::string path = dir.file("missing.exe");
  {
    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 1));
    EXPECT_EQ(1, archive.opened);
    EXPECT_EQ(0u, archive.base);
    char name[16] = "untouched";
    EXPECT_EQ(12, archive.ccf_getfilename(1, name));
    EXPECT_STREQ("", name);
    EXPECT_EQ(0, archive.ccf_close());
  }
  CCompressFile archive;
  EXPECT_EQ(4, archive.ccf_open(path.c_str(), 0));
  EXPECT_EQ(0, archive.opened);
  // Only two reports: the failed lookup on the empty archive and the mode-0 open. The mode-1 open
  // and its close report nothing.
  EXPECT_EQ((std::vector<std::string>{"ccf_getfilename 37 Item not found", "ccf_open 220 File not found"}), reports());
  EXPECT_NE(std::string::npos, log().find("File not found at line 220.\n                      Module:  ccf_open\n"));
  // Even after the mode-1 archive is closed, no file exists in the folder.
  EXPECT_TRUE(listFolder(dir.path()).empty());  // nothing was created
}

TEST_F(Opening, WhatIsNoRegularReadableFileIsNotFound) {
  // A folder, and (for a plain user) a file without read permission.
  CCompressFile archive;
  // A folder is not a regular file, so mode 0 gives 4.
  EXPECT_EQ(4, archive.ccf_open(dir.path().c_str(), 0));
  const std::string locked = dir.write("locked.exe", "host");
  // The file is write-only for its owner, and the folder is opened up so that another user can
  // reach it.
  chmod(locked.c_str(), 0200);
  chmod(dir.path().c_str(), 0777);
  // Runs as another user in a child process; the exit code carries the result. That user cannot
  // read the file: mode 0 fails with 4, and mode 1 starts an empty archive.
  EXPECT_EXIT(asNobody([&] {
                CCompressFile other;
                other.reporterrors = 0;
                const int mode0 = other.ccf_open(locked.c_str(), 0);
                const int mode1 = other.ccf_open(locked.c_str(), 1);
                std::_Exit(mode0 == 4 && mode1 == 0 && memberCount(other) == 0 ? 0 : 1);
              }),
              ::testing::ExitedWithCode(0), "");
  // A folder in mode 1 also yields a new, empty archive with status 0.
  EXPECT_EQ(0, archive.ccf_open(dir.path().c_str(), 1));  // a new archive
}

// A second ccf_open returns 1 ("Already opened") and leaves the first archive's path and directory
// in place.
TEST_F(Opening, SecondOpenIsRefusedAndKeepsTheDirectory) {
  fx::Archive a;
  a.members = {fx::storedMember("one", "1"), fx::storedMember("two", "22")};
  const std::string first = write("first.bin", a);
  a.members.pop_back();
  const std::string second = write("second.bin", a);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(first.c_str(), 0));
  EXPECT_EQ(1, archive.ccf_open(second.c_str(), 0));
  EXPECT_EQ(2, memberCount(archive));
  EXPECT_STREQ(first.c_str(), archive.archivepath.fullpath);
  EXPECT_EQ("22", extract(archive, "two", 10));
  EXPECT_EQ((std::vector<std::string>{"ccf_open 220 Already opened"}), reports());
}

// A file without an archive trailer opens as all host: base is the file length, or the length
// before a CRC trailer. A CRC trailer counts only with at least one byte in front of it, and its
// value is not checked here, since "abcd" is accepted.
TEST_F(Opening, FilesWithoutAnArchiveAreHostsWithoutMembers) {
  struct Case {
    std::string bytes;
    bool crc;
    std::uint32_t base;
  };
  // A CRC trailer that is correct for a 14-byte archive trailer with base 0 and directory 0.
  const std::string crcOf14 = "VkCRCL" + fx::le32(fx::crc32("VkCMP4" + fx::le32(0) + fx::le32(0)));
  const Case cases[] = {
      {"", false, 0},
      {"VkCRCL1234", false, 10},  // 10 bytes are never a CRC trailer
      {"xVkCRCL1234", true, 1},
      {"plain host file without any signature", false, 37},
      {"plain host file" + std::string("VkCRCL") + "abcd", true, 15},
      // 14 bytes in front of the CRC trailer are never searched for a trailer.
      {"VkCMP4" + fx::le32(0) + fx::le32(0) + crcOf14, true, 14},
      {"VkCMP4" + fx::le32(0) + fx::le32(0), false, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.write("host.bin", c.bytes);
    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
    EXPECT_EQ(0, memberCount(archive));
    EXPECT_EQ(c.crc, archive.hadcrctrailer == 1);
    EXPECT_EQ(c.base, archive.base);
  }
  // 15 bytes: one byte of host and an empty directory.
  const std::string path = dir.write("empty.bin", "h" + std::string("VkCMP4") + fx::le32(1) + fx::le32(1));
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  EXPECT_EQ(0, memberCount(archive));
  EXPECT_EQ(1u, archive.base);
  EXPECT_TRUE(boxes.shown().empty());
}

// At open, a member with a local stamp gets its UTC stamp computed as local + bias, replacing the
// stored one. A member with only a UTC stamp keeps it, and one with neither keeps tim_none.
TEST_F(Opening, UtcStampsFollowTheLocalOnesAndTheMachinesBias) {
  tim_zonebias = -7200;  // two hours east of UTC
  fx::Archive a;
  fx::Member withLocal = fx::storedMember("local", "1");
  withLocal.timelocal = 488762160;
  withLocal.timeutc = 12345;  // overwritten by local + bias
  fx::Member utcOnly = fx::storedMember("utc", "2");
  utcOnly.timelocal = tim_none;
  utcOnly.timeutc = 488780160;
  fx::Member none = fx::storedMember("none", "3");
  none.timelocal = none.timeutc = tim_none;
  a.members = {withLocal, utcOnly, none};
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(write("stamps.bin", a).c_str(), 0));
  EXPECT_EQ(488762160u - 7200u, archive.entries[0]->timeutc);
  EXPECT_EQ(488780160u, archive.entries[1]->timeutc);
  EXPECT_EQ(tim_none, archive.entries[2]->timeutc);
  // With no bias the UTC stamps equal the local ones.
  archive.ccf_close();
  tim_zonebias = 0;
  ASSERT_EQ(0, archive.ccf_open(dir.file("stamps.bin").c_str(), 0));
  // With a bias of 0 the computed UTC stamp equals the local one.
  EXPECT_EQ(488762160u, archive.entries[0]->timeutc);
}

// kVkCOMP entries are converted at open. A DOS stamp becomes the same value the newer layouts
// store, 16-bit attributes are sign-extended (0x8021 becomes 0xFFFF8021), compcrc is 0 and legacy
// is 1.
TEST_F(Opening, VkCOMPEntries) {
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  fx::Member dated = fx::unframedMember("DATED.TXT", "d", false);
  dated.timelocal = fx::dosStamp(2005, 6, 27, 23, 16, 58);
  fx::Member old = fx::unframedMember("OLD.TXT", "o", false);
  old.timelocal = fx::dosStamp(1985, 3, 4, 5, 6);  // before 1990: the raw 4 bytes
  old.attributes = 0x8021;                         // sign-extended
  old.reserved = 0x55;
  fx::Member packed = fx::unframedMember("PACKED.TXT", fx::sampleText(5000), true);
  packed.methodFlag = 0x80;  // any nonzero flag is "compressed"
  a.members = {dated, old, packed};
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(write("old.bin", a).c_str(), 0));
  EXPECT_EQ(488762160u, archive.entries[0]->timelocal);
  EXPECT_EQ(fx::dosStamp(1985, 3, 4, 5, 6), archive.entries[1]->timelocal);
  EXPECT_EQ(0xFFFF8021u, archive.entries[1]->attributes);
  EXPECT_EQ(0u, archive.entries[1]->compcrc);
  EXPECT_EQ(1, archive.entries[1]->legacy);
  EXPECT_EQ(0, archive.entries[1]->legacymethod);
  EXPECT_EQ(1, archive.entries[2]->legacymethod);
  // Lookup folds case, so "packed.txt" finds "PACKED.TXT".
  EXPECT_EQ(fx::sampleText(5000), extract(archive, "packed.txt", 5000));
}

// ---- Damaged archives ------------------------------------------------------

struct Damage {
  // The label for the trace and the status ccf_open must return.
  const char* what;
  std::uint16_t status;
};

class DamagedArchives : public ArchiveTest {
 protected:
  // Opens bytes in mode 0 and checks a clean failure: the status, one report
  // under "ccf_open", the archive closed, no file left open or created.
  void expectFailure(const std::string& bytes, const Damage& damage) {
    SCOPED_TRACE(damage.what);
    boxes.clear();
    const std::string path = dir.write("damaged.bin", bytes);
    const int descriptors = openDescriptors();
    CCompressFile archive;
    EXPECT_EQ(damage.status, archive.ccf_open(path.c_str(), 0));
    EXPECT_EQ(0, archive.opened);
    EXPECT_EQ(0, memberCount(archive));
    EXPECT_EQ(descriptors, openDescriptors());
    // The folder holds only the damaged file afterwards, so a failed open creates nothing.
    EXPECT_EQ(std::set<std::string>{"damaged.bin"}, listFolder(dir.path()));
    ASSERT_EQ(1u, reports().size());
    // The report is "ccf_open 220 " followed by the message for the expected status.
    EXPECT_EQ(std::string("ccf_open 220 ") + ccf_statusmessages[damage.status], reports()[0]);
  }
};

TEST_F(DamagedArchives, DirectoriesThatDoNotHoldTogether) {
  fx::Archive a;
  a.host = "host";
  a.members = {fx::storedMember("first.txt", "first"), fx::storedMember("second.txt", "second")};
  const fx::Built good = fx::build(a);
  // The offset of the second entry in the default layout, where the byte edits below are made.
  const std::uint32_t secondEntry = good.entryOffsets[1];

  for (fx::Layout layout : {fx::Layout::kVkCmp4, fx::Layout::kVkCmp3, fx::Layout::kVkCmp2, fx::Layout::kVkComp}) {
    // The directory starts a few bytes late: its last entry is cut short.
    fx::Archive cut = a;
    cut.layout = layout;
    // The first build only finds the directory offset; the second writes a trailer that points 3
    // bytes past it.
    fx::Built b = fx::build(cut);
    cut.directoryOffset = b.directoryOffset + 3;
    expectFailure(fx::build(cut).bytes, {"cut directory", ccf_unabletoread});
  }
  for (const auto& [written, read] :
       {std::pair{fx::Layout::kVkCmp4, "VkCMP3"}, std::pair{fx::Layout::kVkCmp3, "VkCMP4"}}) {
    // Only the signature tells the two layouts apart: a 38-byte entry read as
    // one of 34 leaves 4 bytes, a 34-byte one read as 38 is cut.
    fx::Archive one;
    one.layout = written;
    one.members = {fx::storedMember("abcd", "data")};
    fx::Built b = fx::build(one);
    // Only the 6-byte signature is overwritten, so offsets and entries stay as written.
    b.bytes.replace(b.trailerOffset, 6, read);
    expectFailure(b.bytes, {read, ccf_unabletoread});
  }
  {
    std::string bytes = good.bytes;
    // The name length is little-endian with its low byte at the entry start: "second.txt" has 10
    // characters, and 0x80 in the high byte makes 0x800a.
    bytes[secondEntry + 1] = static_cast<char>(0x80);  // name length 0x800a
    expectFailure(bytes, {"name length with the top bit set", ccf_unabletoread});
  }
  {
    std::string bytes = good.bytes;
    // Both the length byte and the name that follows come from the good archive, so only the
    // length is wrong.
    bytes[secondEntry] = 100;  // the name runs into the archive trailer
    expectFailure(bytes, {"name longer than the directory", ccf_unabletoread});
  }
  {
    fx::Archive outside = a;
    // The directory offset equals the file size, which lies behind the trailer.
    outside.directoryOffset = static_cast<std::uint32_t>(good.bytes.size());
    expectFailure(fx::build(outside).bytes, {"directory behind the trailer", ccf_unabletoread});
    outside.directoryOffset = 0xFFFFFFF0u;
    expectFailure(fx::build(outside).bytes, {"directory far outside", ccf_unabletoread});
  }
  {
    fx::Archive hostTooLong = a;
    // The base is one byte past the directory's start.
    hostTooLong.base = good.directoryOffset + 1;
    expectFailure(fx::build(hostTooLong).bytes, {"host prefix over the directory", ccf_unabletoread});
    hostTooLong.crcTrailer = true;
    // With a CRC trailer too, the base lies beyond the end of the file.
    hostTooLong.base = 0xFFFFFFFFu;
    expectFailure(fx::build(hostTooLong).bytes, {"host prefix outside the file", ccf_unabletoread});
  }
}

TEST_F(DamagedArchives, TooManyEntries) {
  // 32,768 entries with empty names, all pointing at one stream.
  fx::Archive a;
  a.layout = fx::Layout::kVkCmp3;
  const fx::Member one = fx::storedMember("", "x");
  a.members.push_back(one);
  fx::Built b = fx::build(a);
  // The bytes of one entry run from its start to the trailer, because it is the only entry.
  const std::string entry = b.bytes.substr(b.entryOffsets[0], b.trailerOffset - b.entryOffsets[0]);
  std::string bytes = b.bytes.substr(0, b.directoryOffset);
  std::string directory;
  for (int i = 0; i < 32768; ++i) directory += entry;
  // The trailer gives base 0 and the original directory offset, so all the copies are read as one
  // directory.
  bytes += directory + "VkCMP3" + fx::le32(0) + fx::le32(b.directoryOffset);
  expectFailure(bytes, {"32,768 entries", ccf_maxfilesexceeded});

  // 32,767 are the most, and they open.
  bytes = b.bytes.substr(0, b.directoryOffset) + directory.substr(entry.size()) + "VkCMP3" + fx::le32(0) +
          fx::le32(b.directoryOffset);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(dir.write("full.bin", bytes).c_str(), 0));
  EXPECT_EQ(32767, memberCount(archive));
  char info[128];
  EXPECT_EQ(0, archive.ccf_getfileinfo(32767, info));
  // Ordinal 32,767 is the last member; 32,768 returns 12.
  EXPECT_EQ(12, archive.ccf_getfileinfo(32768, info));
}

TEST_F(DamagedArchives, FileThatVanishesOrCannotBeOpened) {
  // A path too long for the archive is refused and does not fall back on the
  // path of the archive opened before.
  fx::Archive a;
  a.members = {fx::storedMember("one", "1")};
  const std::string path = write("good.bin", a);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  archive.ccf_close();
  // A 600-character name makes the path too long for the archive.
  const std::string tooLong = dir.path() + "/" + std::string(600, 'n');
  EXPECT_EQ(4, archive.ccf_open(tooLong.c_str(), 1));
  EXPECT_EQ(0, archive.opened);
  EXPECT_STREQ("", archive.archivepath.fullpath);
  // The path is refused first by cpa_setpath, then reported as not found; fullpath stays empty
  // rather than keeping the earlier archive's path.
  EXPECT_EQ((std::vector<std::string>{"cpa_setpath 16 Path is too large.", "ccf_open 220 File not found"}), reports());
}

}  // namespace
}  // namespace archive_test
