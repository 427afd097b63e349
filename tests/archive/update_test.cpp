// Rewriting on close: older layouts become "VkCMP4" archives, and no failure
// at any step loses the archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/fileio.h"
#include "archive_test_support.h"

namespace archive_test {
namespace {

std::uint32_t le32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

struct Content {
  std::string name;
  std::string data;
};


class Update : public ArchiveTest {
 protected:
  // Checks a converted archive file: the host in front, "VkCMP4" trailer with
  // the old base, streams with 17-byte headers whose CRC-32 values match, and
  // every member extracting to its data.
  void expectConverted(const std::string& path, const std::string& host, bool crc,
                       const std::vector<Content>& expected) {
    const std::string bytes = TempDir::read(path);
    ASSERT_GT(bytes.size(), host.size() + 14);
    EXPECT_EQ(host, bytes.substr(0, host.size()));
    std::size_t end = bytes.size();
    if (crc) {
      ASSERT_EQ("VkCRCL", bytes.substr(end - 10, 6));
      EXPECT_EQ(fx::crc32(bytes.substr(0, end - 10)), le32At(bytes, end - 4));
      end -= 10;
    } else {
      EXPECT_NE("VkCRCL", bytes.substr(end - 10, 6));
    }
    ASSERT_EQ("VkCMP4", bytes.substr(end - 14, 6));
    EXPECT_EQ(host.size(), le32At(bytes, end - 8));

    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
    EXPECT_EQ(0, archive.prepared);  // a "VkCMP4" archive is never rewritten
    ASSERT_EQ(static_cast<int>(expected.size()), memberCount(archive));
    std::uint32_t offset = static_cast<std::uint32_t>(host.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      const CCompressFileEntry& e = *archive.entries[i];
      EXPECT_STREQ(expected[i].name.c_str(), e.name);
      EXPECT_EQ(offset, e.dataoffset);  // streams back to back behind the host
      const std::string stream = bytes.substr(e.dataoffset, e.compsize + 17u);
      ASSERT_TRUE(stream[0] == 2 || stream[0] == 3);
      if (stream[0] == 2) {
        EXPECT_EQ(e.origsize, e.compsize);
      }
      EXPECT_EQ(e.origcrc, le32At(stream, 1));
      EXPECT_EQ(e.origsize, le32At(stream, 5));
      EXPECT_EQ(fx::crc32(stream.substr(17)), le32At(stream, 9));
      EXPECT_EQ(e.compsize, le32At(stream, 13));
      EXPECT_EQ(expected[i].data, extract(archive, expected[i].name, e.origsize + 1));
      offset += e.compsize + 17;
    }
    EXPECT_EQ(0, archive.ccf_close());
  }
};

TEST_F(Update, VkCOMPBecomesVkCMP4) {
  const std::string packed = fx::sampleText(40000, 5), stored = fx::sampleText(40000, 6);
  for (bool crc : {true, false}) {
    SCOPED_TRACE(crc ? "with CRC trailer" : "without");
    fx::Archive a;
    a.layout = fx::Layout::VkCOMP;
    a.host = std::string("MZ\0\1host", 8);
    a.crctrailer = crc;
    a.members = {fx::unframedMember("STORED.TXT", stored, false), fx::unframedMember("PACKED.IMG", packed, true),
                 fx::unframedMember("EMPTY", "", false)};
    a.members[0].timelocal = fx::dosStamp(1985, 1, 2, 3, 4);  // kept as a raw stamp
    const std::string path = write("old.exe", a);

    {
      CCompressFile archive;
      ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
      EXPECT_EQ(1, archive.prepared);
      EXPECT_EQ(2u, listFolder(dir.path()).size());  // the archive and its temporary file
      EXPECT_EQ(a.host, TempDir::read(archive.temppath.fullpath));
      EXPECT_EQ(0, archive.ccf_close());
    }
    EXPECT_EQ(std::set<std::string>{"old.exe"}, listFolder(dir.path()));
    expectConverted(path, a.host, crc, {{"STORED.TXT", stored}, {"PACKED.IMG", packed}, {"EMPTY", ""}});

    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
    EXPECT_EQ(fx::dosStamp(1985, 1, 2, 3, 4), archive.entries[0]->timelocal);
    EXPECT_EQ(488762160u, archive.entries[1]->timelocal);
    EXPECT_EQ(32u, archive.entries[0]->attributes);
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Update, VkCMP2BecomesVkCMP4) {
  const std::string packed = fx::sampleText(20000, 8);
  fx::Archive a;
  a.layout = fx::Layout::VkCMP2;
  a.host = "host";
  a.crctrailer = true;
  a.members = {fx::trailerMember("stored.txt", "stored data", false), fx::trailerMember("packed.img", packed, true),
               fx::storedMember("header.txt", "header framed")};
  const std::string path = write("cmp2.exe", a);
  const std::string headerStream = a.members[2].stream;
  {
    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
    EXPECT_EQ(0, archive.ccf_close());
  }
  expectConverted(path, "host", true,
                  {{"stored.txt", "stored data"}, {"packed.img", packed}, {"header.txt", "header framed"}});
  // A stream that had the header framing already is copied byte for byte,
  // and its directory CRC of the data part stays as read (none: 0).
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  const CCompressFileEntry& header = *archive.entries[2];
  EXPECT_EQ(headerStream, TempDir::read(path).substr(header.dataoffset, headerStream.size()));
  EXPECT_EQ(0u, header.compcrc);
  EXPECT_EQ(fx::crc32(fx::lh5Compress(packed)), archive.entries[1]->compcrc);
  EXPECT_EQ(fx::lh5Compress(packed).size(), archive.entries[1]->compsize);
}

TEST_F(Update, ArchiveWithoutMembersBecomesItsHost) {
  // A "VkCOMP" trailer in front of an empty directory.
  const std::string host = "just the host";
  const std::string bytes = host + "VkCOMP" + fx::le32(13) + fx::le32(13);
  for (bool crc : {false, true}) {
    const std::string withCrc = crc ? bytes + "VkCRCL" + fx::le32(fx::crc32(bytes)) : bytes;
    const std::string path = dir.write("empty.exe", withCrc);
    CCompressFile archive;
    ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
    ASSERT_EQ(0, archive.ccf_close());
    const std::string expected = crc ? host + "VkCRCL" + fx::le32(fx::crc32(host)) : host;
    EXPECT_EQ(expected, TempDir::read(path));
  }
  // A new archive: the temporary file takes the name directly.
  const std::string fresh = dir.file("new.exe");
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(fresh.c_str(), 1));
  ASSERT_EQ(0, archive.ccf_prepareformodify());
  ASSERT_EQ(0, archive.ccf_prepareformodify());  // prepared once only
  EXPECT_EQ(2u, listFolder(dir.path()).size());  // and the temporary file
  ASSERT_EQ(0, archive.ccf_close());
  EXPECT_EQ((std::set<std::string>{"empty.exe", "new.exe"}), listFolder(dir.path()));
  EXPECT_EQ("", TempDir::read(fresh));
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Update, ProgressCountsFullBlocksOnly) {
  struct Case {
    std::size_t size;
    std::string kinds;
    std::vector<std::int32_t> percents;  // of the progress calls
  };
  const Case cases[] = {
      {16384, "BE", {}},  // one partial block: no progress call
      {40000, "BPPE", {40, 81}},
      {16385, "BPE", {100}},  // the header byte counts too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fx::Archive a;
    a.layout = fx::Layout::VkCOMP;
    a.members = {fx::unframedMember("DATA.BIN", std::string(c.size, 'd'), false)};
    RecordingArchive archive;
    ASSERT_EQ(0, archive.ccf_open(write("progress.bin", a).c_str(), 0));
    archive.seen.clear();
    ASSERT_EQ(0, archive.ccf_close());
    EXPECT_EQ(c.kinds, archive.kinds());
    std::vector<std::int32_t> percents;
    for (const Notification& n : archive.seen) {
      EXPECT_EQ("Updating Archive...", n.text);
      if (n.kind == 'P') percents.push_back(n.percent);
    }
    EXPECT_EQ(c.percents, percents);
  }
}

TEST_F(Update, CloseWithoutRewriteTouchesNoFile) {
  fx::Archive a;
  a.members = {fx::storedMember("one.txt", "one")};
  const std::string path = write("plain.exe", a);
  struct stat before {};
  ASSERT_EQ(0, stat(path.c_str(), &before));
  RecordingArchive archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  EXPECT_EQ("one", extract(archive, "one.txt", 3));
  archive.seen.clear();
  ccf_setfaultpoint_for_testing(0, false);  // restarts the count of file operations
  EXPECT_EQ(0, archive.ccf_close());
  EXPECT_EQ(0, ccf_fileoperations_for_testing());
  ASSERT_EQ("BPE", archive.kinds());
  EXPECT_EQ(100, archive.seen[1].percent);
  EXPECT_EQ("Extracting 'one.txt'...", archive.seen[2].text);
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(std::set<std::string>{"plain.exe"}, listFolder(dir.path()));

  EXPECT_EQ(2, archive.ccf_close());
  EXPECT_EQ((std::vector<std::string>{"ccf_close 263 Not opened"}), reports());
}

TEST_F(Update, RewriteKeepsThePermissionsOfTheArchive) {
  fx::Archive a;
  a.layout = fx::Layout::VkCOMP;
  a.members = {fx::unframedMember("A.TXT", "a", false)};
  const std::string path = write("setup.exe", a);
  ASSERT_EQ(0, chmod(path.c_str(), 0750));
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  ASSERT_EQ(0, archive.ccf_close());
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0750u, info.st_mode & 0777);
}

// ---- Failures ------------------------------------------------------------------

TEST_F(Update, NoFreeTemporaryNameFailsThePreparationOnly) {
  fx::Archive a;
  a.layout = fx::Layout::VkCMP2;
  a.members = {fx::storedMember("one.txt", "one")};
  const std::string path = write("full.exe", a);
  const std::string original = TempDir::read(path);
  const std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 1})
    for (const std::string& name : candidates(t, 256)) dir.write(name, "taken");
  CCompressFile archive;
  EXPECT_EQ(6, archive.ccf_open(path.c_str(), 0));
  ASSERT_LE(std::time(nullptr), now + 1) << "the clock ran past the prepared seconds";
  EXPECT_EQ(1, archive.opened);
  EXPECT_EQ(0, archive.prepared);
  EXPECT_EQ((std::vector<std::string>{"cpa_gettempname 33 Failure to generate random name.",
                                      "ccf_prepareformodify 71 Error creating temporary file",
                                      "ccf_open 220 Error creating temporary file"}),
            reports());
  EXPECT_EQ("one", extract(archive, "one.txt", 3));
  EXPECT_EQ(0, archive.ccf_close());  // nothing prepared: nothing rewritten
  EXPECT_EQ(original, TempDir::read(path));
  for (const std::string& name : listFolder(dir.path()))
    if (name != "full.exe") {
      EXPECT_EQ("taken", TempDir::read(dir.file(name))) << name;
    }
}

TEST_F(Update, NoFreeBackupNameLeavesTheArchiveAndReplacesNothing) {
  fx::Archive a;
  a.layout = fx::Layout::VkCOMP;
  a.members = {fx::unframedMember("ONE.TXT", "one", false)};
  const std::string path = write("archive.exe", a);
  const std::string original = TempDir::read(path);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  const std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 1})
    for (const std::string& name : candidates(t, 256))
      if (name != archive.temppath.filename) dir.write(name, "taken");
  const std::string temporary = archive.temppath.fullpath;
  EXPECT_EQ(5, archive.ccf_close());
  ASSERT_LE(std::time(nullptr), now + 1) << "the clock ran past the prepared seconds";
  EXPECT_EQ(original, TempDir::read(path));
  EXPECT_EQ((std::vector<std::string>{"cpa_gettempname 33 Failure to generate random name.",
                                      "ccf_close 263 Close failed"}),
            reports());
  for (const std::string& name : listFolder(dir.path()))
    if (name != "archive.exe" && dir.file(name) != temporary) {
      EXPECT_EQ("taken", TempDir::read(dir.file(name)));
    }
  EXPECT_EQ(0, archive.opened);  // closed whatever the outcome
}

TEST_F(Update, ArchiveGoneBeforeCloseFailsWithoutCreatingIt) {
  fx::Archive a;
  a.layout = fx::Layout::VkCOMP;
  a.members = {fx::unframedMember("ONE.TXT", "one", false)};
  const std::string path = write("gone.exe", a);
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  ASSERT_EQ(0, unlink(path.c_str()));
  EXPECT_EQ(5, archive.ccf_close());
  EXPECT_EQ(-1, access(path.c_str(), F_OK));
  EXPECT_EQ((std::vector<std::string>{"ccf_close 263 Close failed"}), reports());
}

// Every file operation of open and close fails in turn (or the process stops
// there): afterwards the original bytes stand whole under the archive's name
// or a backup name, or the archive's name holds the whole converted archive.
class FailurePoints : public Update {
 protected:
  std::string original;
  const std::string host = "host prefix";
  std::vector<Content> expected;
  std::string path;

  void SetUp() override {
    Update::SetUp();
    const std::string packed = fx::sampleText(20000, 11);
    const std::string stored = fx::sampleText(35000, 12);
    fx::Archive a;
    a.layout = fx::Layout::VkCOMP;
    a.host = host;
    a.crctrailer = true;
    a.members = {fx::unframedMember("STORED.TXT", stored, false), fx::unframedMember("PACKED.IMG", packed, true)};
    expected = {{"STORED.TXT", stored}, {"PACKED.IMG", packed}};
    path = dir.file("setup.exe");
    original = fx::writeFile(path, a);
  }
  void TearDown() override {
    ccf_setfaultpoint_for_testing(0, false);
    Update::TearDown();
  }

  void reset() {
    for (const std::string& name : listFolder(dir.path())) unlink(dir.file(name).c_str());
    dir.write("setup.exe", original);
    boxes.clear();
  }

  // The converted archive: the whole host prefix, every member, and a CRC
  // trailer that matches (or none: a file that cannot be read or opened again
  // for its CRC only loses the trailer).
  bool convertedWhole() {
    const std::string bytes = TempDir::read(path);
    if (bytes.size() < 10 || bytes.compare(0, host.size(), host) != 0) return false;
    const std::string tail = bytes.substr(bytes.size() - 10);
    if (tail.compare(0, 6, "VkCRCL") == 0 &&
        tail != "VkCRCL" + fx::le32(fx::crc32(bytes.substr(0, bytes.size() - 10))))
      return false;
    CCompressFile archive;
    archive.reporterrors = 0;
    if (archive.ccf_open(path.c_str(), 0) != 0 || archive.prepared || memberCount(archive) != 2 ||
        archive.base != host.size())
      return false;
    for (const Content& c : expected)
      if (extract(archive, c.name, static_cast<std::uint32_t>(c.data.size())) != c.data) return false;
    return true;
  }

  // Returns what holds the archive: "original", "backup" or "converted".
  std::string survivor() {
    if (access(path.c_str(), F_OK) == 0) {
      if (TempDir::read(path) == original) return "original";
      if (convertedWhole()) return "converted";
    }
    for (const std::string& name : listFolder(dir.path()))
      if (name != "setup.exe" && TempDir::read(dir.file(name)) == original) return "backup";
    return "lost";
  }
};

TEST_F(FailurePoints, EachFailingOperation) {
  int failures = 0;
  std::set<std::string> holders;
  for (long point = 1;; ++point) {
    SCOPED_TRACE("failing operation " + std::to_string(point));
    reset();
    const int descriptors = openDescriptors();
    ccf_setfaultpoint_for_testing(point, false);
    std::uint16_t opened = 0, closed = 0;
    {
      CCompressFile archive;
      opened = archive.ccf_open(path.c_str(), 0);
      closed = archive.ccf_close();
    }
    const long operations = ccf_fileoperations_for_testing();
    ccf_setfaultpoint_for_testing(0, false);
    EXPECT_EQ(descriptors, openDescriptors());
    const std::string holder = survivor();
    if (operations < point) {  // the fault was never reached: a clean run
      EXPECT_EQ(0, opened);
      EXPECT_EQ(0, closed);
      EXPECT_EQ("converted", holder);
      EXPECT_EQ(std::set<std::string>{"setup.exe"}, listFolder(dir.path()));
      break;
    }
    ++failures;
    holders.insert(holder);
    // One failing operation never leaves the archive's own name empty.
    EXPECT_TRUE(holder == "original" || holder == "converted") << holder;
    if (holder == "original") {
      EXPECT_TRUE(opened != 0 || closed != 0);
    }
    ASSERT_LT(point, 10000);
  }
  EXPECT_GT(failures, 20);
  // A failing removal of the backup leaves the converted archive in place.
  EXPECT_EQ((std::set<std::string>{"converted", "original"}), holders);
}

TEST_F(FailurePoints, ProcessStoppingAtEachOperation) {
  int stops = 0;
  std::set<std::string> holders;
  for (long point = 1;; ++point) {
    SCOPED_TRACE("stop at operation " + std::to_string(point));
    reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ccf_setfaultpoint_for_testing(point, true);
      CCompressFile archive;
      archive.reporterrors = 0;
      archive.ccf_open(path.c_str(), 0);
      archive.ccf_close();
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    const std::string holder = survivor();
    EXPECT_NE("lost", holder);
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ("converted", holder);
      break;
    }
    ASSERT_EQ(86, WEXITSTATUS(status));
    ++stops;
    holders.insert(holder);
    ASSERT_LT(point, 10000);
  }
  EXPECT_GT(stops, 20);
  // Between the two renames only the backup name holds the archive.
  EXPECT_EQ((std::set<std::string>{"backup", "converted", "original"}), holders);
}

}  // namespace
}  // namespace archive_test
