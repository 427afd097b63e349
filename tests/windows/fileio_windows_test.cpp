// The Windows form of the archive's file operations: renames that never
// replace, binary streams, and opens that take regular files only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "archive/fileio.h"
#include "tests/common/temp_dir.h"

namespace {

// Every byte value, with the ones a text-mode stream would change or stop
// at (CR, LF, Ctrl-Z) in runs.
std::string everyByte() {
  // The trailing Ctrl-Z also makes it the very last byte, where a text stream would treat it as
  // end of file.
  std::string bytes = "\r\n\n\r\x1a\x1a\r\n";
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes + "\x1a";
}

TEST(WindowsArchiveFiles, RenameNeverReplacesAnExistingFile) {
  TempDir dir;
  const std::string from = dir.write("from.tmp", "new"), to = dir.write("setup.exe", "old");
  // The rename fails and leaves both files as they were.
  EXPECT_FALSE(ccf_io::renameNoReplace(from.c_str(), to.c_str()));
  EXPECT_EQ("new", TempDir::read(from));
  EXPECT_EQ("old", TempDir::read(to));

  // A read-only target and a folder are not replaced either.
  SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(ccf_io::renameNoReplace(from.c_str(), to.c_str()));
  // The plain attribute is restored so the folder case that follows is the only thing left that
  // stops the rename.
  SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(ccf_io::renameNoReplace(from.c_str(), dir.path().c_str()));
  EXPECT_EQ("new", TempDir::read(from));

  const std::string free = dir.file("free.tmp");
  // Onto a free name the file moves: its contents are at the target and the source name no longer
  // exists, so a second rename from it fails.
  EXPECT_TRUE(ccf_io::renameNoReplace(from.c_str(), free.c_str()));
  EXPECT_EQ("new", TempDir::read(free));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(from.c_str()));
  EXPECT_FALSE(ccf_io::renameNoReplace(from.c_str(), dir.file("again").c_str()));
}

TEST(WindowsArchiveFiles, StreamsAreBinary) {
  TempDir dir;
  const std::string path = dir.file("archive.bin");
  const std::string bytes = everyByte();

  // createExclusive, write, sync and close each report success as a boolean or a non-null stream.
  std::FILE* out = ccf_io::createExclusive(path.c_str());
  ASSERT_NE(nullptr, out);
  EXPECT_TRUE(ccf_io::write(out, bytes.data(), bytes.size()));
  EXPECT_TRUE(ccf_io::sync(out));
  EXPECT_TRUE(ccf_io::close(out));
  EXPECT_EQ(bytes, TempDir::read(path));  // no CR added before LF

  std::FILE* in = ccf_io::openRead(path.c_str());
  ASSERT_NE(nullptr, in);
  std::uint64_t size = 0;
  ASSERT_TRUE(ccf_io::size(in, size));
  EXPECT_EQ(bytes.size(), size);
  // The buffer is 16 bytes longer than the data, so a read that returned extra bytes would show
  // up; it is then cut to the count actually read.
  std::string back(bytes.size() + 16, '\0');
  back.resize(ccf_io::read(in, back.data(), back.size()));  // no stop at Ctrl-Z, no CR dropped
  EXPECT_EQ(bytes, back);
  // seek goes to an absolute offset, and tell reports the same 2.
  ASSERT_TRUE(ccf_io::seek(in, 2));
  std::uint64_t at = 0;
  ASSERT_TRUE(ccf_io::tell(in, at));
  EXPECT_EQ(2u, at);
  EXPECT_TRUE(ccf_io::close(in));

  std::FILE* both = ccf_io::openReadWrite(path.c_str());
  ASSERT_NE(nullptr, both);
  // After seekEnd one LF is appended, and the file grows by exactly that byte with no CR.
  ASSERT_TRUE(ccf_io::seekEnd(both));
  EXPECT_TRUE(ccf_io::write(both, "\n", 1));
  EXPECT_TRUE(ccf_io::close(both));
  EXPECT_EQ(bytes + "\n", TempDir::read(path));
}

TEST(WindowsArchiveFiles, CreateNeverOpensAnExistingName) {
  TempDir dir;
  const std::string existing = dir.write("existing", "keep");
  EXPECT_EQ(nullptr, ccf_io::createExclusive(existing.c_str()));
  EXPECT_EQ("keep", TempDir::read(existing));
  // A folder's name is refused too.
  EXPECT_EQ(nullptr, ccf_io::createExclusive(dir.path().c_str()));
}

TEST(WindowsArchiveFiles, OpensRegularFilesOnly) {
  TempDir dir;
  // A folder, the NUL and CON device names and a missing file are each refused by both opens.
  for (const std::string& name : {dir.path(), std::string("NUL"), std::string("CON"), dir.file("missing")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, ccf_io::openRead(name.c_str()));
    EXPECT_EQ(nullptr, ccf_io::openReadWrite(name.c_str()));
  }
}

TEST(WindowsArchiveFiles, ReadOnlyBitsSurviveAsTheReadOnlyAttribute) {
  TempDir dir;
  const std::string path = dir.file("readonly");
  std::FILE* out = ccf_io::createExclusive(path.c_str());
  ASSERT_NE(nullptr, out);
  EXPECT_TRUE(ccf_io::close(out));
  // Permission bits 0444 become the read-only attribute, and identify reports 0444 back from the
  // open stream.
  ASSERT_TRUE(ccf_io::setPermissions(path.c_str(), 0444));
  std::FILE* in = ccf_io::openRead(path.c_str());
  ASSERT_NE(nullptr, in);
  ccf_io::Identity identity;
  ASSERT_TRUE(ccf_io::identify(in, identity));
  EXPECT_EQ(0444u, identity.permissions);
  ccf_io::close(in);
  EXPECT_NE(0u, GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  // The attribute is cleared before removing; the second remove fails because the file is already
  // gone.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(ccf_io::remove(path.c_str()));
  EXPECT_FALSE(ccf_io::remove(path.c_str()));
}

}  // namespace
