// Members by ordinal (name and description line) and by name (extraction).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "archive_test_support.h"

namespace archive_test {
namespace {

// A member whose directory fields are set freely; its stream is never read.
fx::Member listed(const std::string& name, std::uint32_t origsize, std::uint32_t compsize,
                  std::uint32_t timelocal = 488762160, std::uint32_t timeutc = 488780160) {
  // Starts from a one-byte stored member so the fixture writer has a real stream to lay out, then
  // overwrites the directory fields; the CRC is fixed so every info line shows the same hex value.
  fx::Member m = fx::storedMember(name, "x");
  m.origsize = origsize;
  m.compsize = compsize;
  m.timelocal = timelocal;
  m.timeutc = timeutc;
  m.origcrc = 0x5b1eed02;
  return m;
}

class Members : public ArchiveTest {};

// The stored local stamp is what the line shows, so the expected text is the same for every zone
// bias in the loop; the bias only matters for members without a local stamp (see the "utc" case
// below).
TEST_F(Members, InfoLineOfTheSystemsOwnMemberShowsTheStoredLocalTime) {
  fx::Archive a;
  a.host = "MZ";
  a.crcTrailer = true;
  a.members = {listed("diskbldr.img", 220076, 218588)};
  const std::string path = write("setup.exe", a);
  for (std::int32_t bias : {0, -7200, 3600, -19800}) {
    tim_zonebias = bias;
    CCompressFile archive;
    // Mode 1 is used here on an existing file and still reads its directory.
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 1));
    char line[128];
    ASSERT_EQ(0, archive.ccf_getfileinfo(1, line));
    EXPECT_STREQ("   220076    218588 ( 1%) 5b1eed02 06-27-2005 23:16 diskbldr.img", line) << bias;
    // The line begins with the original size, so reading a number from its start gives the size of
    // buffer an extraction needs.
    EXPECT_EQ(220076, std::atol(line));  // the job's buffer size
  }
}

TEST_F(Members, InfoLineFields) {
  struct Case {
    fx::Member member;
    const char* line;
  };
  // A bias of -7200 puts the machine two hours east of UTC; of the cases below only "utc" depends
  // on it.
  tim_zonebias = -7200;
  // The percentage is 100 minus compsize x 100 / origsize in 32-bit arithmetic, held between 0 and
  // 99. For example, "half" gives 100 - 50000 / 1000 = 50, "grew" would go below 0 and shows 0,
  // and "nothing" would be 100 and shows 99. In "trap", 0x20000000 x 100 wraps to INT_MIN and
  // origsize reads as -1, and the line still comes out.
  const Case cases[] = {
      {listed("empty", 0, 0), "        0         0 ( 0%) 5b1eed02 06-27-2005 23:16 empty"},
      {listed("grew", 100, 150), "      100       150 ( 0%) 5b1eed02 06-27-2005 23:16 grew"},
      {listed("nothing", 100, 0), "      100         0 (99%) 5b1eed02 06-27-2005 23:16 nothing"},
      {listed("half", 1000, 500), "     1000       500 (50%) 5b1eed02 06-27-2005 23:16 half"},
      // compsize x 100 wraps in 32 bits: 5e9 mod 2^32 = 705032704, / 1e8 = 7.
      {listed("wraps", 100000000, 50000000), "100000000  50000000 (93%) 5b1eed02 06-27-2005 23:16 wraps"},
      // The one division that traps in 32 bits: INT_MIN / -1.
      {listed("trap", 0xFFFFFFFFu, 0x20000000u), "       -1 536870912 (99%) 5b1eed02 06-27-2005 23:16 trap"},
      // No local stamp: the UTC one in the machine's local time (two hours on).
      {listed("utc", 1, 1, tim_none, 488780160), "        1         1 ( 0%) 5b1eed02 06-28-2005 06:16 utc"},
      {listed("none", 1, 1, tim_none, tim_none), "        1         1 ( 0%) 5b1eed02 01-00-1990 23:59 none"},
  };
  // All cases go into one archive in array order, so case i is ordinal i + 1.
  fx::Archive a;
  for (const Case& c : cases) a.members.push_back(c.member);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(write("info.bin", a).c_str(), 0));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    char line[128];
    ASSERT_EQ(0, archive.ccf_getfileinfo(static_cast<std::int32_t>(i + 1), line));
    EXPECT_STREQ(cases[i].line, line);
  }
}

// Before ccf_open each call returns 2 ("Not opened"). After it, ordinals outside 1 to 3 return 12
// and leave an empty string in the caller's buffer.
TEST_F(Members, OrdinalsAndBuffers) {
  fx::Archive a;
  a.members = {listed("first", 1, 1), listed("second-name", 2, 2), listed("third", 3, 3)};
  const std::string path = write("ordinals.bin", a);
  CCompressFile archive;
  char name[32] = "untouched", line[128] = "untouched";
  EXPECT_EQ(2, archive.ccf_getfilename(1, name));
  EXPECT_EQ(2, archive.ccf_getfileinfo(1, line));
  EXPECT_EQ(2, archive.ccf_extractfiletomemory("first", line, sizeof line));
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  // Ordinals are 1-based: zero, a negative value, one past the last member and a huge value all
  // fail the same way.
  for (std::int32_t ordinal : {0, -1, 4, 1 << 30}) {
    std::strcpy(name, "untouched");
    std::strcpy(line, "untouched");
    EXPECT_EQ(12, archive.ccf_getfilename(ordinal, name));
    EXPECT_EQ(12, archive.ccf_getfileinfo(ordinal, line));
    EXPECT_STREQ("", name);
    EXPECT_STREQ("", line);
  }
  const std::vector<std::string> reported = reports();
  // Three "Not opened" reports plus two per loop value: 3 + 4 x 2 = 11. Only the first five are
  // compared, because the later loop values repeat the same pair.
  ASSERT_EQ(3u + 4 * 2, reported.size());
  EXPECT_EQ((std::vector<std::string>{"ccf_getfilename 37 Not opened", "ccf_getfileinfo 62 Not opened",
                                      "ccf_extractfiletomemory 64 Not opened", "ccf_getfilename 37 Item not found",
                                      "ccf_getfileinfo 62 Item not found"}),
            std::vector<std::string>(reported.begin(), reported.begin() + 5));

  // Ordinals count occupied slots: after slot 0 is freed, 1 is the second.
  archive.ccf_freeentry(0);
  ASSERT_EQ(0, archive.ccf_getfilename(1, name));
  ASSERT_EQ(0, archive.ccf_getfileinfo(1, line));
  EXPECT_STREQ("second-name", name);
  EXPECT_NE(nullptr, std::strstr(line, " second-name"));
  // Only two slots are occupied after the free, so ordinal 3 is now out of range.
  EXPECT_EQ(12, archive.ccf_getfilename(3, name));

  // A name that does not fit the caller's buffer is not cut (extracting by a
  // cut name could find another member); the line is cut.
  boxes.clear();
  // "second-name" has 11 characters and needs 12 bytes with its terminator, so an 11-byte buffer
  // fails with 3 and is emptied, while a 12-byte one just fits.
  char small[11] = "untouched";
  EXPECT_EQ(3, archive.ccf_getfilename(1, small, sizeof small));
  EXPECT_STREQ("", small);
  EXPECT_EQ(0, archive.ccf_getfilename(1, name, 12));
  EXPECT_EQ(0, archive.ccf_getfileinfo(1, small, sizeof small));
  // The info line is cut to 10 characters plus the terminator: the size 2 right-aligned in nine
  // columns, then a space.
  EXPECT_STREQ("        2 ", small);
  // Only the name that did not fit is reported; cutting the info line is not an error.
  EXPECT_EQ((std::vector<std::string>{"ccf_getfilename 37 Not enough memory"}), reports());
}

// The result is -1, 0 or 1. The low 10 bits of the flags cap how many characters are compared,
// with 0 meaning 1,024, and ccf_ignorecase folds only A to Z. A null string sorts before any
// string, two nulls are equal, and a prefix sorts before the longer string.
TEST_F(Members, CompareName) {
  struct Case {
    const char* first;
    const char* second;
    std::uint16_t flags;
    int result;
  };
  // These two strings agree in their first 1,024 characters and differ only at index 1,024, so
  // both the 1,024 limit and the 1,023 limit call them equal.
  const std::string long1 = std::string(1024, 'a') + "x", long2 = std::string(1024, 'a') + "y";
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 0, 1},
      {"abc", "ABC", ccf_ignorecase, 0},
      {"DiskBldr.IMG", "diskbldr.img", ccf_ignorecase, 0},
      {"abc", "abd", ccf_ignorecase, -1},
      {"abd", "abc", 0, 1},
      {"ab", "abc", 0, -1},
      {"abc", "ab", 0, 1},
      {"abcX", "abcY", 3, 0},               // the low 10 bits limit the characters compared
      {"\xe4", "\xc4", ccf_ignorecase, 1},  // only A to Z fold
      {"\x80", "a", 0, 1},                  // bytes compare unsigned
      {"[", "a", ccf_ignorecase, -1},       // '[' (0x5b) against 'a', not 'A'
      {nullptr, "a", 0, -1},
      {"a", nullptr, 0, 1},
      {nullptr, nullptr, 0, 0},
      {long1.c_str(), long2.c_str(), ccf_ignorecase, 0},  // 0 = 1,024 characters
      {long1.c_str(), long2.c_str(), 1023, 0},
  };
  // ccf_comparename is static, so no archive needs to be open.
  for (const Case& c : cases)
    EXPECT_EQ(c.result, CCompressFile::ccf_comparename(c.first, c.second, c.flags))
        << (c.first ? c.first : "null") << " / " << (c.second ? c.second : "null") << " " << c.flags;
}

// Lookup by name compares with case folding, so two members that differ only in case both match,
// and the one in the lower slot is taken.
TEST_F(Members, ExtractsByNameWithoutRegardToCase) {
  const std::string big = fx::sampleText(30000, 7);
  const std::string longName = std::string(1024, 'n') + "-first";
  fx::Archive a;
  a.host = "host";
  a.members = {fx::storedMember("readme.txt", "lower"), fx::storedMember("README.TXT", "upper"),
               fx::compressedMember("diskbldr.img", big), fx::storedMember(longName, "long")};
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(write("case.bin", a).c_str(), 0));
  // The buffer is exactly the member's size, which is enough; the codec's output length then
  // reports all 30,000 bytes.
  EXPECT_EQ(big, extract(archive, "DISKBLDR.IMG", 30000));
  EXPECT_EQ(30000, archive.codec.outputlength);
  EXPECT_EQ("lower", extract(archive, "README.TXT", 100));  // the lower slot wins
  EXPECT_EQ("lower", extract(archive, "readme.txt", 100));
  // Names are compared in their first 1,024 characters only, so a different tail after that still
  // finds the long member.
  EXPECT_EQ("long", extract(archive, std::string(1024, 'N') + "-other", 100));  // equal in 1,024
  EXPECT_TRUE(boxes.shown().empty());

  char buffer[8] = "keep me";
  // A name that is not found and a null name both return 4 and leave the buffer as it was.
  EXPECT_EQ(4, archive.ccf_extractfiletomemory("missing.txt", buffer, sizeof buffer));
  EXPECT_STREQ("keep me", buffer);
  EXPECT_EQ(4, archive.ccf_extractfiletomemory(nullptr, buffer, sizeof buffer));
  // A buffer one byte short: the codec fails, the archive reports once.
  boxes.clear();
  std::uint16_t status = 0;
  // 29,999 bytes is one less than the member's 30,000, so the decompression runs out of room and
  // the status is 10.
  extract(archive, "diskbldr.img", 29999, &status);
  EXPECT_EQ(10, status);
  EXPECT_EQ((std::vector<std::string>{"ccf_extractfiletomemory 64 Error decompressing"}), reports());
}

// Progress calls reach the RecordingArchive subclass while extracting. The text uses the caller's
// spelling of the name with the folder part dropped.
TEST_F(Members, ProgressReachesTheArchiveThroughTheHook) {
  fx::Archive a;
  a.members = {fx::compressedMember("images\\diskbldr.img", fx::sampleText(20000, 2))};
  RecordingArchive archive;
  ASSERT_EQ(0, archive.ccf_open(write("progress.bin", a).c_str(), 0));
  ASSERT_EQ(20000u, extract(archive, "images\\DISKBLDR.IMG", 20000).size());
  // The codec makes chunks of 8,192 bytes: 41, 82, 100, and 100 once more.
  ASSERT_EQ("BPPPPE", archive.kinds());
  // With 20,000 bytes: 8,192 gives 41, 16,384 gives 82 (40.96 and 81.92 rounded), and the end
  // gives 100. lastpercent is the percent of the call before, so it trails by one call, and the
  // first two calls both show 0.
  const std::int32_t percents[] = {0, 41, 82, 100, 100, 100};
  const std::int32_t lasts[] = {0, 0, 41, 82, 100, 100};
  for (std::size_t i = 0; i < archive.seen.size(); ++i) {
    EXPECT_EQ(percents[i], archive.seen[i].percent) << i;
    EXPECT_EQ(lasts[i], archive.seen[i].lastpercent) << i;
    EXPECT_EQ("Extracting 'DISKBLDR.IMG'...", archive.seen[i].text);
  }
}

TEST_F(Members, LongNamesAreShortenedInTheProgressText) {
  // The name has 4 + 150 + 150 + 4 = 308 characters, more than the progress text can hold.
  const std::string name = "dir/" + std::string(150, 'a') + std::string(150, 'z') + ".img";
  fx::Archive a;
  a.members = {fx::storedMember(name, "data")};
  RecordingArchive archive;
  ASSERT_EQ(0, archive.ccf_open(write("long.bin", a).c_str(), 0));
  EXPECT_EQ("data", extract(archive, name, 10));
  const std::string text = archive.progresstext;
  // 255 is the cap: "Extracting '" (12) + 118 + "..." (3) + 114 + ".img" (4) + "'..." (4) = 255.
  // The cut drops the folder and keeps the start and end of the name around "...".
  EXPECT_EQ(255u, text.size());
  EXPECT_EQ("Extracting '" + std::string(118, 'a') + "..." + std::string(114, 'z') + ".img'...", text);
  EXPECT_TRUE(boxes.shown().empty());  // no "Path is too large." either
  // 239 characters still fit whole.
  const std::string fits(239, 'f');
  a.members = {fx::storedMember(fits, "data")};
  // The archive must be closed first, since a second ccf_open on an open archive is refused.
  archive.ccf_close();
  ASSERT_EQ(0, archive.ccf_open(write("fits.bin", a).c_str(), 0));
  EXPECT_EQ("data", extract(archive, fits, 10));
  EXPECT_EQ("Extracting '" + fits + "'...", std::string(archive.progresstext));
}

// ---- Streams that do not lie inside the file ---------------------------------

TEST_F(Members, ExtractionNeverReadsPastTheFile) {
  struct Case {
    const char* what;
    fx::Layout layout;
    fx::Member member;
  };
  auto withOffset = [](fx::Member m, std::uint32_t offset) {
    m.dataoffset = offset;
    return m;
  };
  auto withSizes = [](fx::Member m, std::uint32_t orig, std::uint32_t comp) {
    m.origsize = orig;
    m.compsize = comp;
    return m;
  };
  const fx::Member stored = fx::storedMember("m", "member data");
  // Each case sets a stream that lies partly or wholly outside the file, including offsets and
  // sizes whose 32-bit sums overflow, for each kind of stream framing. Every case must fail with 8
  // and one report.
  const Case cases[] = {
      {"offset behind the file", fx::Layout::kVkCmp4, withOffset(stored, 100000)},
      {"offset far outside", fx::Layout::kVkCmp4, withOffset(stored, 0xFFFFFFF0u)},
      {"compressed size past the end", fx::Layout::kVkCmp4, withSizes(stored, 11, 5000)},
      {"compressed size wraps", fx::Layout::kVkCmp4, withSizes(stored, 11, 0xFFFFFFF5u)},
      {"VkCMP3 too", fx::Layout::kVkCmp3, withSizes(stored, 11, 0x7FFFFFF0u)},
      {"trailer framing, size past the end", fx::Layout::kVkCmp2,
       withSizes(fx::trailerMember("m", fx::sampleText(3000), true), 3000, 40000)},
      {"trailer framing, shorter than its framing", fx::Layout::kVkCmp2,
       withSizes(fx::trailerMember("m", fx::sampleText(3000), true), 3000, 8)},
      {"stored trailer framing, size past the end", fx::Layout::kVkCmp2,
       withSizes(fx::trailerMember("m", "member data", false), 4000, 20)},
      {"unframed stored, size past the end", fx::Layout::kVkComp,
       withSizes(fx::unframedMember("M", "member data", false), 4000, 11)},
      {"unframed packed, size past the end", fx::Layout::kVkComp,
       withSizes(fx::unframedMember("M", fx::sampleText(3000), true), 3000, 40000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    fx::Archive a;
    a.layout = c.layout;
    a.members = {c.member};
    const std::string path = write("outside.bin", a);
    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
    // Counting descriptors before and after shows that the failed extraction closes whatever it
    // opened.
    const int descriptors = openDescriptors();
    std::string buffer(8192, '\0');
    EXPECT_EQ(8, archive.ccf_extractfiletomemory("m", buffer.data(), 8192));
    EXPECT_EQ(descriptors, openDescriptors());
    EXPECT_EQ((std::vector<std::string>{"ccf_extractfiletomemory 64 Unable to read"}), reports());
    archive.reporterrors = 0;  // the conversion of old layouts fails on close too
    archive.ccf_close();
    // Removes the archive and anything else the failed close left in the folder, so the next case
    // starts from an empty folder.
    unlink(path.c_str());
    for (const std::string& left : listFolder(dir.path())) unlink(dir.file(left).c_str());
  }
}

// The directory is read once at ccf_open, but each extraction reads the file as it is at that
// moment. Truncation, removal and damage after opening therefore show up only as extraction
// failures.
TEST_F(Members, FileChangedAfterOpening) {
  fx::Archive a;
  a.members = {fx::storedMember("first", std::string(3000, 'f')), fx::storedMember("second", "s")};
  const std::string path = write("changing.bin", a);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  // Cut inside the first stream: no stream lies inside the file any more.
  ASSERT_EQ(0, truncate(path.c_str(), 1000));
  std::uint16_t status = 0;
  extract(archive, "first", 4000, &status);
  EXPECT_EQ(8, status);
  // Gone altogether.
  unlink(path.c_str());
  extract(archive, "second", 10, &status);
  EXPECT_EQ(8, status);
  // A damaged stream: its CRC no longer matches.
  const std::string bytes = fx::build(a).bytes;
  std::string damaged = bytes;
  damaged[17 + 100] ^= 1;
  dir.write("changing.bin", damaged);
  extract(archive, "first", 4000, &status);
  // Status 10 comes from the CRC check, unlike the read failures above, which return 8.
  EXPECT_EQ(10, status);
  EXPECT_EQ((std::vector<std::string>{"ccf_extractfiletomemory 64 Unable to read",
                                      "ccf_extractfiletomemory 64 Unable to read",
                                      "ccf_extractfiletomemory 64 Error decompressing"}),
            reports());
}

}  // namespace
}  // namespace archive_test
