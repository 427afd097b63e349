// Rewriting on close: older layouts become "VkCMP4" archives, and no failure
// at any step loses the archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/fileio.h"
#include "support/leftovers.h"
#include "archive_test_support.h"
#include "tests/common/as_nobody.h"
#include "tests/common/memory_files.h"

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
    a.layout = fx::Layout::kVkComp;
    a.host = std::string("MZ\0\1host", 8);
    a.crcTrailer = crc;
    a.members = {fx::unframedMember("STORED.TXT", stored, false), fx::unframedMember("PACKED.IMG", packed, true),
                 fx::unframedMember("EMPTY", "", false)};
    a.members[0].timelocal = fx::dosStamp(1985, 1, 2, 3, 4);  // kept as a raw stamp
    const std::string path = write("old.exe", a);

    {
      CCompressFile archive;
      ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
      EXPECT_EQ(1, archive.prepared);
      // Nothing is written before the close: a disk job has all the room.
      EXPECT_EQ(std::set<std::string>{"old.exe"}, listFolder(dir.path()));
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
  a.layout = fx::Layout::kVkCmp2;
  a.host = "host";
  a.crcTrailer = true;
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
  EXPECT_EQ(1u, listFolder(dir.path()).size());  // nothing made before the close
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
    std::uint32_t compsize = 0;          // in the directory, when not the size
  };
  const Case cases[] = {
      {16384, "BE", {}},  // one partial block: no progress call
      {40000, "BPPE", {40, 81}},
      {16385, "BPE", {100}},  // the header byte counts too
      // A stored member copies its full size whatever the directory says.
      {40000, "BPE", {100}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    fx::Archive a;
    a.layout = fx::Layout::kVkComp;
    a.members = {fx::unframedMember("DATA.BIN", std::string(c.size, 'd'), false)};
    if (c.compsize) a.members[0].compsize = c.compsize;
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
  a.layout = fx::Layout::kVkComp;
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

// ---- What other processes and the file system do --------------------------------

// Each row runs as a plain user, since root passes every permission check.
// It ends converted, with the archive's permissions and every member whole,
// or with "Close failed" and the file at the path exactly as it stood.
TEST_F(Update, SwapHazards) {
  const std::string stored = fx::sampleText(30000, 21), packed = fx::sampleText(20000, 22);
  const std::string host = "host of sixteen bytes, and more";
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.host = host;
  a.crcTrailer = true;
  a.members = {fx::unframedMember("STORED.TXT", stored, false), fx::unframedMember("PACKED.IMG", packed, true)};
  const std::vector<Content> contents = {{"STORED.TXT", stored}, {"PACKED.IMG", packed}};

  // A "VkCMP2" member whose directory tells 3 bytes while its stream holds 5.
  fx::Archive disagreeing;
  disagreeing.layout = fx::Layout::kVkCmp2;
  disagreeing.host = host;
  disagreeing.members = {fx::trailerMember("hello.txt", "hello", false)};
  disagreeing.members[0].origsize = 3;
  disagreeing.members[0].origcrc = fx::crc32("hel");

  fx::Archive gap = a;  // 16 host bytes belong to nothing
  gap.base = static_cast<std::uint32_t>(host.size() - 16);

  enum class Between { kNothing, kReplace, kAppend };
  struct Row {
    const char* name;
    const fx::Archive* archive;
    mode_t mode;
    mode_t umask;
    bool link;        // the path is a symbolic link to the archive
    Between between;  // what another process does between open and close
    bool converts;
  };
  const Row rows[] = {
      {"read-only archive", &a, 0555, 022, false, Between::kNothing, true},
      {"umask 077", &a, 0755, 077, false, Between::kNothing, true},
      {"symbolic link", &a, 0640, 022, true, Between::kNothing, true},
      {"replaced between open and close", &a, 0644, 022, false, Between::kReplace, false},
      {"grown between open and close", &a, 0644, 022, false, Between::kAppend, false},
      {"base below the first stream", &gap, 0644, 022, false, Between::kNothing, false},
      {"directory and stream disagree", &disagreeing, 0644, 022, false, Between::kNothing, false},
  };
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
  ASSERT_EQ(0, chmod(logDir.path().c_str(), 0777));
  // The outcome of one row as an exit code: 0 as expected, else the step
  // that went wrong.
  const auto run = [&](const Row& row) -> int {
    const std::string real = dir.file(row.link ? "real.exe" : "setup.exe");
    const std::string path = dir.file("setup.exe");
    umask(row.umask);
    fx::writeFile(real, *row.archive);
    if (row.link && symlink("real.exe", path.c_str()) != 0) return 2;
    if (chmod(real.c_str(), row.mode) != 0) return 3;
    CCompressFile archive;
    archive.reporterrors = 0;
    if (archive.ccf_open(path.c_str(), 0) != 0 || !archive.prepared) return 4;
    if (row.between == Between::kReplace) {
      dir.write("newer", "a newer setup.exe");
      rename(dir.file("newer").c_str(), real.c_str());
    } else if (row.between == Between::kAppend) {
      std::FILE* f = std::fopen(real.c_str(), "ab");
      if (!f || std::fputc('!', f) == EOF || std::fclose(f) != 0) return 5;
    }
    chmod(real.c_str(), row.mode);
    const std::string before = TempDir::read(real);
    const std::uint16_t closed = archive.ccf_close();
    struct stat info = {}, linkInfo = {};
    if (stat(real.c_str(), &info) != 0 || (info.st_mode & 0777) != row.mode) return 6;
    if (row.link && (lstat(path.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode))) return 7;
    const std::set<std::string> expectedNames =
        row.link ? std::set<std::string>{"real.exe", "setup.exe"} : std::set<std::string>{"setup.exe"};
    if (listFolder(dir.path()) != expectedNames) return 8;
    if (!row.converts) return closed == ccf_closefailed && TempDir::read(real) == before ? 0 : 9;
    if (closed != 0) return 10;
    expectConverted(path, host, true, contents);
    return ::testing::Test::HasFailure() ? 11 : 0;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& name : listFolder(dir.path())) unlink(dir.file(name).c_str());
    EXPECT_EXIT(asNobody([&] { std::_Exit(run(row)); }), ::testing::ExitedWithCode(0), "");
  }
}

// ---- Owner, attributes, and conversions at once ---------------------------------

// A root who runs a user's setup.exe leaves it the user's: owner, group,
// permissions and extended attributes stay what they were.
TEST_F(Update, TheConvertedFileKeepsOwnerGroupAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.members = {fx::unframedMember("ONE.TXT", "one", false)};
  const std::string path = write("users.exe", a);
  ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod(path.c_str(), 0750));
  const std::string origin = "downloaded from the maker";
  const bool attributes = setxattr(path.c_str(), "user.origin", origin.data(), origin.size(), 0) == 0;
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  ASSERT_EQ(0, archive.ccf_close());
  expectConverted(path, "", false, {{"ONE.TXT", "one"}});
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(65534u, info.st_uid);
  EXPECT_EQ(65534u, info.st_gid);
  EXPECT_EQ(0750u, info.st_mode & 07777);
  if (attributes) {
    char value[64] = {};
    const ssize_t n = getxattr(path.c_str(), "user.origin", value, sizeof value);
    EXPECT_EQ(origin, std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0));
  }
  EXPECT_TRUE(reports().empty());
}

// Two copies of the program converting the same file at once: the first
// swaps its conversion in; the second finds the file already converted and
// gives up without a failure, noted in the log only. The same when the
// second reads its own old file after the first converted it (a second job
// of the same run reads the running file through /proc).
TEST_F(Update, ASecondConversionOfTheSameFileIsGivenUpQuietly) {
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.members = {fx::unframedMember("ONE.TXT", "one", false)};
  for (bool byExchange : {true, false}) {
    SCOPED_TRACE(byExchange ? "swapped by exchange" : "swapped by renames");
    ccf_setnoexchange_for_testing(!byExchange);
    const std::string path = write("twice.exe", a);
    const int running = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // the first copy's old file
    ASSERT_GE(running, 0);
    CCompressFile first, second;
    ASSERT_EQ(0, first.ccf_open(path.c_str(), 0));
    ASSERT_EQ(0, second.ccf_open(path.c_str(), 0));
    ASSERT_EQ(1, second.prepared);
    EXPECT_EQ(0, first.ccf_close());
    const std::string converted = TempDir::read(path);
    EXPECT_EQ(0, second.ccf_close());
    EXPECT_EQ(converted, TempDir::read(path)) << "the first conversion stands";
    expectConverted(path, "", false, {{"ONE.TXT", "one"}});

    EXPECT_NE(std::string::npos, log().find("Note  :  Conversion given up: the archive was converted meanwhile"))
        << log();

    // The first copy, started from path, reads its own old file again.
    win32_setmodulepath_for_testing(path);
    CCompressFile again;
    const std::string self = "/proc/self/fd/" + std::to_string(running);
    EXPECT_EQ(0, again.ccf_open(self.c_str(), 1));
    EXPECT_EQ(0, again.prepared);
    EXPECT_EQ("one", extract(again, "ONE.TXT", 3));
    EXPECT_EQ(0, again.ccf_close());
    win32_setmodulepath_for_testing(logDir.file("setup.exe"));
    ::close(running);
    ccf_setnoexchange_for_testing(false);

    EXPECT_TRUE(reports().empty()) << reports().front();
    EXPECT_EQ(converted, TempDir::read(path));
    EXPECT_NE(std::string::npos, TempDir::read(dir.file("twice.err")).find("Note  :  Conversion given up"));
    EXPECT_EQ((std::set<std::string>{"twice.exe", "twice.err"}), listFolder(dir.path()))
        << "no temporary or backup file stays";
    ASSERT_EQ(0, unlink(path.c_str()));
    ASSERT_EQ(0, unlink(dir.file("twice.err").c_str()));
  }
}

// ---- The conversion is optional ---------------------------------------------------

// A file system with no room left for the new file (a disk job took it):
// the conversion is given up at close, noted in the log, the archive as it
// was and nothing left beside it. Run in a private mount namespace on a
// small tmpfs.
TEST_F(Update, NoRoomForTheConversionIsNoFailure) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.host = fx::sampleText(60000, 3);
  a.members = {fx::unframedMember("ONE.TXT", fx::sampleText(30000, 4), false)};
  const std::string small = dir.file("small");
  ASSERT_EQ(0, mkdir(small.c_str(), 0755));
  const auto run = [&]() -> int {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) return 3;
    const std::string path = small + "/setup.exe";
    const std::string original = fx::writeFile(path, a);
    CCompressFile archive;
    if (archive.ccf_open(path.c_str(), 0) != 0 || !archive.prepared) return 4;
    // What the disk job would take: all the room but a little.
    struct statvfs room {};
    if (statvfs(small.c_str(), &room) != 0) return 5;
    const std::size_t free = room.f_bavail * room.f_frsize;
    dir.write("small/image.img", std::string(free > 8192 ? free - 8192 : 0, 'i'));
    if (archive.ccf_close() != 0) return 6;
    if (TempDir::read(path) != original) return 7;
    if (listFolder(small) != std::set<std::string>{"image.img", "setup.exe"}) return 8;
    if (log().find("Note  :  Conversion given up: no space left on device") == std::string::npos) return 9;
    return boxes.shown().empty() ? 0 : 10;
  };
  EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
}

// A user who could not keep the archive's owner and group (another user's
// file, or their own whose group they are not in) gives the conversion up
// at once: nothing copied, nothing changed, noted in the log only.
TEST_F(Update, AConversionThatCannotKeepTheOwnerIsGivenUpBeforeAnyCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.members = {fx::unframedMember("ONE.TXT", "one", false)};
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
  ASSERT_EQ(0, chmod(logDir.path().c_str(), 0777));
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
  } const cases[] = {{"another user's", 0, 0}, {"the user's, group root", 65534, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("setup.exe", a);
    ASSERT_EQ(0, chown(path.c_str(), c.owner, c.group));
    ASSERT_EQ(0, chmod(path.c_str(), 0775));
    const std::string original = TempDir::read(path);
    // The user's own log beside the program (a new one there is its owner's to make).
    logDir.write("setup.err", "");
    ASSERT_EQ(0, chown(logDir.file("setup.err").c_str(), 65534, 65534));
    EXPECT_EXIT(asNobody([&] {
                  ScriptedMessageBoxes inner;
                  CCompressFile archive;
                  if (archive.ccf_open(path.c_str(), 0) != 0 || archive.prepared) std::_Exit(1);
                  if (listFolder(dir.path()).size() != 1) std::_Exit(2);
                  if (archive.ccf_close() != 0) std::_Exit(3);
                  std::_Exit(inner.shown().empty() ? 0 : 4);
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(original, TempDir::read(path));
    EXPECT_EQ(std::set<std::string>{"setup.exe"}, listFolder(dir.path()));
    EXPECT_NE(std::string::npos,
              log().find("Note  :  Conversion given up: the archive's owner and group cannot be kept"))
        << log();
  }
}

// Where the file system makes no unnamed files, the temporary copy has a
// name while it is written; a second stop signal (whose handler removes what
// the program names as left over) takes it away with the program.
TEST_F(Update, ANamedTemporaryCopyGoesWithAProgramStoppedWhileItIsWritten) {
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.members = {fx::unframedMember("BIG.TXT", fx::sampleText(100000, 9), false)};
  const std::string path = write("setup.exe", a);
  const std::string original = TempDir::read(path);
  struct StoppedHere : CCompressFile {
    void OnProgress() override {
      leftovers_removeall();
      std::_Exit(0);
    }
  };
  EXPECT_EXIT(
      {
        ccf_setnolinks_for_testing(true);
        StoppedHere archive;
        archive.ccf_open(path.c_str(), 0);
        archive.ccf_close();
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::set<std::string>{"setup.exe"}, listFolder(dir.path()));
  EXPECT_EQ(original, TempDir::read(path));
}

// ---- Failures ------------------------------------------------------------------

TEST_F(Update, NoFreeTemporaryNameFailsThePreparationOnly) {
  fx::Archive a;
  a.layout = fx::Layout::kVkCmp2;
  a.members = {fx::storedMember("one.txt", "one")};
  const std::string path = write("full.exe", a);
  const std::string original = TempDir::read(path);
  ForetoldNames foretold;
  for (const std::string& name : candidates(256)) dir.write(name, "taken");
  CCompressFile archive;
  EXPECT_EQ(6, archive.ccf_open(path.c_str(), 0));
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
  // Only the swap by renames needs a backup name.
  ccf_setnoexchange_for_testing(true);
  struct Restore {
    ~Restore() { ccf_setnoexchange_for_testing(false); }
  } restore;
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
  a.members = {fx::unframedMember("ONE.TXT", "one", false)};
  const std::string path = write("archive.exe", a);
  const std::string original = TempDir::read(path);
  ForetoldNames foretold;
  CCompressFile archive;
  ASSERT_EQ(0, archive.ccf_open(path.c_str(), 0));
  for (const std::string& name : candidates(256))
    if (name != archive.temppath.filename) dir.write(name, "taken");
  const std::string temporary = archive.temppath.fullpath;
  EXPECT_EQ(5, archive.ccf_close());
  EXPECT_EQ(original, TempDir::read(path));
  EXPECT_EQ(
      (std::vector<std::string>{"cpa_gettempname 33 Failure to generate random name.", "ccf_close 263 Close failed"}),
      reports());
  for (const std::string& name : listFolder(dir.path()))
    if (name != "archive.exe" && dir.file(name) != temporary) {
      EXPECT_EQ("taken", TempDir::read(dir.file(name)));
    }
  EXPECT_EQ(0, archive.opened);  // closed whatever the outcome
}

TEST_F(Update, ArchiveGoneBeforeCloseFailsWithoutCreatingIt) {
  fx::Archive a;
  a.layout = fx::Layout::kVkComp;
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
    a.layout = fx::Layout::kVkComp;
    a.host = host;
    a.crcTrailer = true;
    a.members = {fx::unframedMember("STORED.TXT", stored, false), fx::unframedMember("PACKED.IMG", packed, true)};
    expected = {{"STORED.TXT", stored}, {"PACKED.IMG", packed}};
    path = dir.file("setup.exe");
    original = fx::writeFile(path, a);
  }
  void TearDown() override {
    ccf_setfaultpoint_for_testing(0, false);
    ccf_setnoexchange_for_testing(false);
    ccf_setnolinks_for_testing(false);
    Update::TearDown();
  }

  // The ways a file system lets the new file take the archive's name: an
  // exchange of two names; a second link and a rename over the name (NTFS
  // through ntfs-3g); a rename over the name alone (FAT, exFAT).
  struct Swap {
    const char* name;
    bool exchange, links;
    void use() const {
      ccf_setnoexchange_for_testing(!exchange);
      ccf_setnolinks_for_testing(!links);
    }
  };
  static constexpr Swap kSwaps[] = {
      {"exchange", true, true}, {"link and rename", false, true}, {"rename alone", false, false}};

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
    if (tail.compare(0, 6, "VkCRCL") == 0 && tail != "VkCRCL" + fx::le32(fx::crc32(bytes.substr(0, bytes.size() - 10))))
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
  for (const ccf_fault kind : {ccf_fault::kFail, ccf_fault::kShortWrite})
    for (const Swap swap : kSwaps) {
      SCOPED_TRACE(std::string(kind == ccf_fault::kFail ? "failing, " : "short write, ") + swap.name);
      swap.use();
      int failures = 0;
      std::set<std::string> holders;
      for (long point = 1;; ++point) {
        SCOPED_TRACE("failing operation " + std::to_string(point));
        reset();
        const int descriptors = openDescriptors();
        ccf_setfaultpoint_for_testing(point, kind);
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
          // and a failed rewrite takes its temporary file away
          if (closed == ccf_closefailed) {
            EXPECT_EQ(std::set<std::string>{"setup.exe"}, listFolder(dir.path()));
          }
        }
        ASSERT_LT(point, 10000);
      }
      EXPECT_GT(failures, 20);
      // A failing removal of the old file, or a new file that cannot be read
      // back for its CRC trailer, leaves the converted archive in place.
      EXPECT_EQ((std::set<std::string>{"converted", "original"}), holders);
    }
}

// The archive fuzz target converts in memory: there, every operation that
// fails or succeeds must leave what the real file system would leave.
TEST_F(FailurePoints, InMemoryTheyEndAsOnTheDisk) {
  struct Outcome {
    std::uint16_t opened = 0, closed = 0;
    long operations = 0;
    std::string bytes;
    std::size_t files = 0;
    bool operator==(const Outcome& o) const {
      return opened == o.opened && closed == o.closed && operations == o.operations && bytes == o.bytes &&
             files == o.files;
    }
  };
  const auto run = [&](long point) {
    Outcome out;
    ccf_setfaultpoint_for_testing(point, ccf_fault::kFail);
    {
      CCompressFile archive;
      archive.reporterrors = 0;
      out.opened = archive.ccf_open(path.c_str(), 0);
      out.closed = archive.ccf_close();
    }
    out.operations = ccf_fileoperations_for_testing();
    ccf_setfaultpoint_for_testing(0, false);
    return out;
  };
  for (const Swap swap : kSwaps) {
    SCOPED_TRACE(swap.name);
    swap.use();
    for (long point = 1;; ++point) {
      SCOPED_TRACE("failing operation " + std::to_string(point));
      reset();
      Outcome onDisk = run(point);
      onDisk.bytes = TempDir::read(path);
      onDisk.files = listFolder(dir.path()).size();

      MemoryFiles memory;
      memory.put(path, original.data(), original.size());
      ccf_setfilesystem_for_testing(&memory);
      Outcome inMemory = run(point);
      ccf_setfilesystem_for_testing(nullptr);
      memory.get(path, inMemory.bytes);
      inMemory.files = memory.files();
      EXPECT_EQ(0, memory.openStreams());

      EXPECT_TRUE(onDisk == inMemory) << "on disk: " << onDisk.opened << " " << onDisk.closed << " after "
                                      << onDisk.operations << " operations, " << onDisk.files
                                      << " files; in memory: " << inMemory.opened << " " << inMemory.closed << " after "
                                      << inMemory.operations << " operations, " << inMemory.files << " files";
      if (onDisk.operations < point) break;  // a clean run: every point was tried
      ASSERT_LT(point, 10000);
    }
  }
  EXPECT_TRUE(convertedWhole());
}

// A kill at every step (as a power cut or SIGKILL would): the archive's own
// name always holds the old archive or the new one, whichever way the swap
// goes, and nothing is left beside it before the new file is whole.
TEST_F(FailurePoints, ProcessStoppingAtEachOperation) {
  for (const Swap swap : kSwaps) {
    SCOPED_TRACE(swap.name);
    swap.use();
    int stops = 0, cleanStops = 0;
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
      EXPECT_TRUE(holder == "original" || holder == "converted") << holder;
      cleanStops += listFolder(dir.path()).size() == 1;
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
    // A rename alone is the last step: nothing after it can be stopped.
    const std::set<std::string> expected =
        swap.links ? std::set<std::string>{"converted", "original"} : std::set<std::string>{"original"};
    EXPECT_EQ(expected, holders);
    // An unnamed copy leaves nothing behind until it is whole; a named one
    // is left to the stop signal's handler (leftovers_removeall).
    if (swap.links) {
      EXPECT_GT(cleanStops, stops * 3 / 4) << "the copy left files behind before it was whole";
    }
  }
}

// The same kill at every step on the file systems themselves, each deciding
// how the swap goes: ext4 (exchange), tmpfs (exchange), and FAT through
// FUSE (no unnamed files, no links, no exchange: a rename over the name
// alone), in a private mount namespace.
TEST_F(FailurePoints, ProcessStoppingAtEachOperationOnRealFileSystems) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const bool fat = system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null && test -e /dev/fuse") == 0;
  const std::string image = logDir.file("fat.img");
  const auto run = [&]() -> int {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
    std::vector<std::pair<std::string, std::string>> folders = {{"ext4 or the host's", dir.file("host")},
                                                                {"tmpfs", dir.file("tmpfs")}};
    for (const auto& folder : folders) mkdir(folder.second.c_str(), 0755);
    if (mount("tmpfs", dir.file("tmpfs").c_str(), "tmpfs", 0, "size=4m") != 0) return 3;
    if (fat) {
      mkdir(dir.file("fat").c_str(), 0755);
      const std::string make = "truncate -s 4M " + image + " && mkfs.vfat " + image + " >/dev/null && fusefat -o rw+ " +
                               image + " " + dir.file("fat") + " >/dev/null 2>&1";
      if (system(make.c_str()) != 0) return 4;
      folders.push_back({"FAT", dir.file("fat")});
    }
    int failed = 0;
    for (const auto& folder : folders) {
      const std::string at = folder.second + "/setup.exe";
      for (long point = 1;; ++point) {
        for (const std::string& name : listFolder(folder.second)) unlink((folder.second + "/" + name).c_str());
        dir.write(at.substr(dir.path().size() + 1), original);
        const pid_t child = fork();
        if (child < 0) return 5;
        if (child == 0) {
          ccf_setfaultpoint_for_testing(point, true);
          CCompressFile archive;
          archive.reporterrors = 0;
          archive.ccf_open(at.c_str(), 0);
          std::_Exit(archive.ccf_close() == 0 ? 0 : 1);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 6;
        const std::string now = TempDir::read(at);
        path = at;
        const bool whole = now == original || convertedWhole();
        if (!whole) {
          std::fprintf(stderr, "%s: stop at operation %ld lost the archive\n", folder.first.c_str(), point);
          ++failed;
        }
        if (WEXITSTATUS(status) == 0) {
          if (now == original) {
            std::fprintf(stderr, "%s: not converted\n", folder.first.c_str());
            ++failed;
          }
          break;
        }
        if (WEXITSTATUS(status) != 86 || point > 10000) return 7;
      }
    }
    if (fat) system(("fusermount -u " + dir.file("fat")).c_str());
    return failed ? 8 : 0;
  };
  EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
  if (!fat) GTEST_SKIP() << "no fusefat here: ext4 and tmpfs only";
}

}  // namespace
}  // namespace archive_test
