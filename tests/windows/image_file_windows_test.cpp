// Image files on Windows: what a named path is and why it would be refused,
// and the file held for a job (made when missing, removed when nothing was
// written, never opened beside another program's handle or lock).
#include "platform/win32/windows/image_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/temp_dir.h"

namespace {
constexpr std::size_t kDisk = 1474560;

std::string bytes(std::size_t size, char c = '\0') { return std::string(size, c); }

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The size the file system gives, readable while the file is held.
std::uint64_t sizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return 0;
  return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// Another program's hold on a file: a handle with the sharing given, and
// optionally a byte-range lock on the whole file.
class OtherHolder {
 public:
  OtherHolder(const std::string& path, DWORD share, bool lock) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (lock && handle_ != INVALID_HANDLE_VALUE) {
      OVERLAPPED whole = {};
      locked_ = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
    }
  }
  ~OtherHolder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool holds(bool lock) const { return handle_ != INVALID_HANDLE_VALUE && (!lock || locked_); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
};

TEST(WindowsImageFile, ANamedPathIsDescribedWithTheLinuxWordsForWhatWouldBeRefused) {
  TempDir dir;
  dir.write("small.img", bytes(737280));
  dir.write("empty.img", "");
  dir.write("disk.img", bytes(kDisk));
  CreateDirectoryA(dir.file("folder").c_str(), nullptr);
  const struct {
    std::string path;
    DriveKind kind;
    const char* refusal;
    std::string cause;  // empty: not checked
    bool missing;
  } cases[] = {
      {dir.file("disk.img"), DriveKind::kImageFile, "", "", false},
      {dir.file("new.img"), DriveKind::kImageFile, "", "", true},
      {dir.file("small.img"), DriveKind::kImageFile, "not a 1.44 MB disk (737,280 bytes)",
       dir.file("small.img") + " holds 737,280 bytes, a 1.44 MB disk holds 1,474,560", false},
      {dir.file("empty.img"), DriveKind::kImageFile, "not a 1.44 MB disk (0 bytes)", "", false},
      {dir.file("none\\new.img"), DriveKind::kImageFile, "folder not found",
       "the folder " + dir.file("none\\") + " does not exist", false},
      {dir.file("folder"), DriveKind::kFolder, "a folder", dir.file("folder") + " is a folder", false},
      {"\\\\.\\PhysicalDrive0", DriveKind::kOtherFile, "not a disk or an image file", "", false},
      {"\\\\.\\C:", DriveKind::kOtherFile, "not a disk or an image file", "", false},
      {"//./A:", DriveKind::kOtherFile, "not a disk or an image file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const DriveEntry target = win32_describepath(DrivePath{c.path, true});
    EXPECT_EQ(c.kind, target.kind);
    EXPECT_EQ(c.refusal, target.refusal);
    if (!c.cause.empty()) {
      EXPECT_EQ(c.cause, target.cause);
    }
    EXPECT_EQ(std::string(c.refusal).empty(), target.cause.empty());
    EXPECT_EQ(c.missing, target.missing);
  }
  EXPECT_EQ(kDisk, win32_describepath(DrivePath{dir.file("disk.img"), true}).size);
  EXPECT_FALSE(exists(dir.file("new.img")));  // describing makes nothing
}

TEST(WindowsImageFile, AFileAnotherProgramHoldsOrThatIsReadOnlyIsRefusedAndNotOpenedForWriting) {
  TempDir dir;
  const std::string path = dir.write("disk.img", bytes(kDisk, 'x'));
  const struct {
    const char* how;
    DWORD share;
    bool lock;
  } holds[] = {
      {"open without sharing", 0, false},
      {"open for reading and writing by others", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"locked by a handle that shares", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const auto& h : holds) {
    SCOPED_TRACE(h.how);
    const OtherHolder other(path, h.share, h.lock);
    ASSERT_TRUE(other.holds(h.lock));
    const DriveEntry target = win32_describepath(DrivePath{path, true});
    EXPECT_EQ("in use by another program", target.refusal);
    EXPECT_EQ(path + " is in use by another program", target.cause);
    Win32ImageFile file(path);
    EXPECT_FALSE(file.open());
    EXPECT_EQ(path + " is in use by another program", file.lastCause());
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_TRUE(bytes(kDisk, 'x') == TempDir::read(path));

  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ("read-only", win32_describepath(DrivePath{path, true}).refusal);
  Win32ImageFile file(path);
  EXPECT_FALSE(file.open());
  EXPECT_TRUE(file.openForReading());  // verifying it is fine
  file.close();
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsImageFile, WhileHeldForWritingNoOtherProgramOpensOrLocksIt) {
  TempDir dir;
  const std::string path = dir.write("disk.img", bytes(kDisk));
  Win32ImageFile file(path);
  ASSERT_TRUE(file.open());
  EXPECT_EQ("in use by another program", win32_describepath(DrivePath{path, true}).refusal);
  const HANDLE other =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, other);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  Win32ImageFile reader(path);
  EXPECT_FALSE(reader.openForReading());
  EXPECT_EQ(path + " is in use by another program", reader.lastCause());
  file.close();
  EXPECT_TRUE(reader.openForReading());
}

TEST(WindowsImageFile, AMissingFileIsMadeBlankAndRemovedAgainWhenNothingWasWritten) {
  TempDir dir;
  const std::string path = dir.file("new.img");
  {
    Win32ImageFile file(path);
    ASSERT_TRUE(file.open()) << file.lastCause();
    EXPECT_EQ(kDisk, sizeOf(path));  // a disk of the whole size, blank (below)
    file.close();
    EXPECT_FALSE(exists(path));
  }
  {
    Win32ImageFile file(path);
    ASSERT_TRUE(file.open());
  }  // the destructor closes as close() does
  EXPECT_FALSE(exists(path));

  // Reading only makes nothing.
  Win32ImageFile reader(path);
  EXPECT_FALSE(reader.openForReading());
  EXPECT_EQ(path + " does not exist", reader.lastCause());
  EXPECT_FALSE(exists(path));

  // One sector written: the file stays, whatever else happens.
  Win32ImageFile file(path);
  ASSERT_TRUE(file.open());
  const std::string sector = bytes(512, 'B');
  EXPECT_TRUE(file.write(512, sector.data(), 512));
  file.close();
  EXPECT_TRUE(bytes(512) + sector + bytes(kDisk - 1024) == TempDir::read(path));
}

TEST(WindowsImageFile, WritesAreReadBackFormattingFillsTheTrackAndNothingGoesPastTheDisk) {
  TempDir dir;
  const std::string path = dir.write("disk.img", bytes(kDisk, 'o'));
  Win32ImageFile file(path);
  ASSERT_TRUE(file.open());
  std::string track = bytes(9216, 'T');
  EXPECT_TRUE(file.write(9216, track.data(), 9216));
  EXPECT_TRUE(file.formatTrack(2 * 9216, 9216));
  std::string back(9216, '\0');
  EXPECT_TRUE(file.read(9216, &back[0], 9216));
  EXPECT_EQ(track, back);
  // Past the end of the disk: refused before anything moves.
  EXPECT_FALSE(file.write(kDisk - 512, track.data(), 1024));
  EXPECT_FALSE(file.read(kDisk, &back[0], 512));
  file.close();
  const std::string disk = TempDir::read(path);
  ASSERT_EQ(kDisk, disk.size());
  EXPECT_TRUE(bytes(9216, 'o') + track + bytes(9216, '\xF6') + bytes(kDisk - 3 * 9216, 'o') == disk);
}

TEST(WindowsImageFile, AFileOfAnotherSizeIsNotOpenedForWritingOrReading) {
  TempDir dir;
  const std::string path = dir.write("disk.img", bytes(kDisk - 512));
  Win32ImageFile file(path);
  EXPECT_FALSE(file.open());
  EXPECT_EQ(path + " holds 1,474,048 bytes, a 1.44 MB disk holds 1,474,560", file.lastCause());
  // Nor for reading: a verify would read past its end.
  EXPECT_FALSE(file.openForReading());
  EXPECT_EQ(path + " holds 1,474,048 bytes, a 1.44 MB disk holds 1,474,560", file.lastCause());
  EXPECT_TRUE(bytes(kDisk - 512) == TempDir::read(path));
}
}  // namespace
