// The file operations under the rewrite never replace or follow into a file
// that is already there.
#include "archive/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/temp_dir.h"

namespace {

TEST(ArchiveFiles, RenameNeverReplaces) {
  TempDir dir;
  const std::string from = dir.write("from", "new"), to = dir.write("to", "old");
  EXPECT_FALSE(ccf_io::renameNoReplace(from.c_str(), to.c_str()));
  EXPECT_EQ("new", TempDir::read(from));
  EXPECT_EQ("old", TempDir::read(to));
  const std::string free = dir.file("free");
  EXPECT_TRUE(ccf_io::renameNoReplace(from.c_str(), free.c_str()));
  EXPECT_EQ("new", TempDir::read(free));
  EXPECT_EQ(-1, access(from.c_str(), F_OK));
}

TEST(ArchiveFiles, CreateIsExclusiveAndFollowsNoLink) {
  TempDir dir;
  const std::string existing = dir.write("existing", "keep");
  EXPECT_EQ(nullptr, ccf_io::createExclusive(existing.c_str()));
  EXPECT_EQ("keep", TempDir::read(existing));
  // A dangling link does not lead the new file to where it points.
  const std::string link = dir.file("link"), victim = dir.file("victim");
  ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
  EXPECT_EQ(nullptr, ccf_io::createExclusive(link.c_str()));
  EXPECT_EQ(-1, access(victim.c_str(), F_OK));

  // Owner only, whatever the umask; setPermissions gives the final bits.
  const mode_t mask = umask(0);
  std::FILE* made = ccf_io::createExclusive(dir.file("made").c_str());
  umask(mask);
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(ccf_io::close(made));
  EXPECT_EQ(nullptr, made);
  struct stat info {};
  ASSERT_EQ(0, stat(dir.file("made").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  ASSERT_TRUE(ccf_io::setPermissions(dir.file("made").c_str(), 0555));
  ASSERT_EQ(0, stat(dir.file("made").c_str(), &info));
  EXPECT_EQ(0555u, info.st_mode & 0777);
  // Never through a link.
  ASSERT_EQ(0, symlink(existing.c_str(), dir.file("to-existing").c_str()));
  EXPECT_FALSE(ccf_io::setPermissions(dir.file("to-existing").c_str(), 0777));
}

TEST(ArchiveFiles, ExchangeSwapsTwoNamesAndIdentityTellsFilesApart) {
  TempDir dir;
  const std::string a = dir.write("a", "first"), b = dir.write("b", "second");
  ccf_io::Identity beforeA, beforeB, after;
  ASSERT_TRUE(ccf_io::identify(a.c_str(), beforeA));
  ASSERT_TRUE(ccf_io::identify(b.c_str(), beforeB));
  EXPECT_TRUE(beforeA.exists);
  EXPECT_NE(beforeA, beforeB);
  ASSERT_EQ(ccf_io::Exchange::kDone, ccf_io::exchange(a.c_str(), b.c_str()));
  EXPECT_EQ("second", TempDir::read(a));
  EXPECT_EQ("first", TempDir::read(b));
  ASSERT_TRUE(ccf_io::identify(b.c_str(), after));
  EXPECT_EQ(beforeA, after);  // the same file under another name
  EXPECT_EQ(ccf_io::Exchange::kFailed, ccf_io::exchange(a.c_str(), dir.file("missing").c_str()));
  ASSERT_TRUE(ccf_io::identify(dir.file("missing").c_str(), after));
  EXPECT_FALSE(after.exists);

  // The same file changed in place is another file to the rewrite.
  dir.write("b", "first!");
  ASSERT_TRUE(ccf_io::identify(b.c_str(), after));
  EXPECT_NE(beforeA, after);
}

TEST(ArchiveFiles, OnlyRegularFilesOpen) {
  TempDir dir;
  EXPECT_EQ(nullptr, ccf_io::openRead(dir.path().c_str()));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(nullptr, ccf_io::openRead(fifo.c_str()));  // and does not hang
  EXPECT_EQ(nullptr, ccf_io::openReadWrite(fifo.c_str()));
  std::FILE* file = ccf_io::openRead(dir.write("plain", "x").c_str());
  ASSERT_NE(nullptr, file);
  ccf_io::close(file);
}

}  // namespace
