// The checks before a target is opened, on real files and folders: what a
// path that is a link, a new image file, or a file others hold is allowed,
// and that writing makes only what the checks allowed.
#include "platform/linux/drive_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/medium.h"
#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

namespace {

constexpr uid_t kOtherUser = 2001;

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

CheckedDrive check(const std::string& path, CheckPurpose purpose = CheckPurpose::kWrite) {
  return linux_checkdrive(DrivePath{path, true}, purpose);
}

std::unique_ptr<Medium> open(const std::string& path, bool write, int* error, std::string* cause) {
  return Medium::open(DrivePath{path, true}, write, error, cause);
}

// A new image file is made only where an image file can live: never on the
// kernel's own file systems (a missing name in /dev is a drive that is not
// there), never through a link, and only with room for it. The check says
// so before anything is made, so a dry run and a write agree.
TEST(NewImageFile, IsMadeOnlyWhereTheCheckAllowsIt) {
  TempDir dir;
  ASSERT_EQ(0, symlink((dir.path() + "/nowhere/z.img").c_str(), dir.file("dangling.img").c_str()));
  const struct {
    std::string path;
    int error;
    std::string refusal, cause;
  } cases[] = {
      {"/dev/tarnwell-no-such-drive", ENODEV, "no such device",
       "no such device: /dev/tarnwell-no-such-drive (is the drive plugged in?)"},
      {"/proc/tarnwell.img", EACCES, "no image file can be made there",
       "/proc/tarnwell.img cannot be made: /proc/ is on the kernel's proc file system, which holds no image files"},
      {"/sys/tarnwell.img", EACCES, "no image file can be made there",
       "/sys/tarnwell.img cannot be made: /sys/ is on the kernel's sysfs file system, which holds no image files"},
      {dir.file("dangling.img"), ENOENT, "a link to a missing file",
       dir.file("dangling.img") + " is a symbolic link to " + dir.path() + "/nowhere/z.img, which does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_FALSE(exists(c.path) && c.path[0] == '/' && c.path.compare(0, 5, "/tmp/") != 0 &&
                 c.path.find("dangling") == std::string::npos)
        << "the test needs a name that is not there";
    const CheckedDrive checked = check(c.path);
    EXPECT_FALSE(checked.missing);
    EXPECT_EQ(c.error, checked.error);
    EXPECT_EQ(c.refusal, checked.refusal);
    EXPECT_EQ(c.cause, checked.cause);
    int error = 0;
    std::string cause;
    EXPECT_FALSE(open(c.path, true, &error, &cause));
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.cause, cause);
    if (c.path.find("dangling") == std::string::npos) {
      EXPECT_FALSE(exists(c.path));
      ::unlink(c.path.c_str());  // left by a program that made it all the same
    }
  }
  EXPECT_FALSE(exists(dir.path() + "/nowhere"));

  // An ordinary folder takes one, as before.
  const CheckedDrive fresh = check(dir.file("new.img"));
  EXPECT_TRUE(fresh.accepted());
  EXPECT_TRUE(fresh.missing);
}

TEST(NewImageFile, AFolderWithoutRoomForTheDiskIsSaidBeforeAnythingIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir dir;
  const std::string small = dir.file("small");
  ASSERT_EQ(0, mkdir(small.c_str(), 0755));
  if (std::system(("mount -t tmpfs -o size=1m tarnwell-test " + small + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs mount here";
  const CheckedDrive checked = check(small + "/full.img");
  EXPECT_EQ(ENOSPC, checked.error);
  EXPECT_EQ("no room", checked.refusal);
  EXPECT_EQ(0u, checked.cause.find("there is no room for " + small + "/full.img in " + small +
                                   "/: a 1.44 MB disk "
                                   "needs 1,474,560 bytes, "))
      << checked.cause;
  int error = 0;
  std::string cause;
  EXPECT_FALSE(open(small + "/full.img", true, &error, &cause));
  EXPECT_EQ(ENOSPC, error);
  EXPECT_FALSE(exists(small + "/full.img"));
  EXPECT_EQ(0, std::system(("umount " + small).c_str()));
}

// In a sticky folder that anyone may write (/tmp), a link is followed only
// when this user or the folder's owner made it, as the kernel does with
// fs.protected_symlinks=1, whatever the machine's setting; any link is named
// as one.
TEST(LinkTarget, InAStickyWorldWritableFolderOnlyTheOwnersLinksAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  TempDir dir;
  const std::string victim = dir.write("victim.img", std::string(1474560, 'v'));
  const std::string shared = dir.file("shared");
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chmod(shared.c_str(), 01777));
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner;
    bool refused;
  } cases[] = {
      {"another user's link, sticky and world-writable", 01777, kOtherUser, true},
      {"root's own link there", 01777, 0, false},
      {"another user's link, not sticky", 0777, kOtherUser, false},
      {"another user's link, sticky but not world-writable", 01775, kOtherUser, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, chmod(shared.c_str(), c.folderMode));
    const std::string link = shared + "/floppy.img";
    ::unlink(link.c_str());
    ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
    ASSERT_EQ(0, lchown(link.c_str(), c.linkOwner, c.linkOwner));
    const CheckedDrive checked = check(link);
    EXPECT_EQ(victim, checked.link);
    if (c.refused) {
      EXPECT_EQ(EACCES, checked.error);
      EXPECT_EQ("a symbolic link that another user made", checked.refusal);
      EXPECT_EQ(link + " is a symbolic link that another user made", checked.cause);
      int error = 0;
      std::string cause;
      EXPECT_FALSE(open(link, true, &error, &cause));
      EXPECT_EQ(checked.cause, cause);
      EXPECT_FALSE(open(link, false, &error, &cause));
    } else {
      EXPECT_TRUE(checked.accepted()) << checked.cause;
      EXPECT_EQ(DriveKind::kImageFile, checked.kind);
    }
    EXPECT_EQ(std::string(1474560, 'v'), TempDir::read(victim));
  }
  // The drive list and the script mode name the link (drive_map.h).
  EXPECT_EQ(victim, linux_describepath(DrivePath{shared + "/floppy.img", true}).link);
  EXPECT_EQ("", linux_describepath(DrivePath{victim, true}).link);
}

// Run through sudo, root makes a new image in the folder of the user who
// ran it for that user: the next run as that user may write it.
TEST(NewImageFile, MadeUnderSudoInTheUsersFolderBelongsToTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string users = dir.file("users"), roots = dir.file("roots");
  ASSERT_EQ(0, mkdir(users.c_str(), 0755));
  ASSERT_EQ(0, mkdir(roots.c_str(), 0755));
  ASSERT_EQ(0, chown(users.c_str(), kOtherUser, kOtherUser));
  const struct {
    std::string folder;
    bool sudo;
    uid_t owner;
  } cases[] = {
      {users, true, kOtherUser},  // the user's folder: the user's file
      {roots, true, 0},           // another folder: root's, as before
      {users, false, 0},          // root itself, not through sudo
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + (c.sudo ? " through sudo" : ""));
    if (c.sudo) {
      setenv("SUDO_UID", std::to_string(kOtherUser).c_str(), 1);
      setenv("SUDO_GID", std::to_string(kOtherUser).c_str(), 1);
    }
    const std::string path = c.folder + "/new.img";
    ::unlink(path.c_str());
    int error = 0;
    std::string cause;
    std::unique_ptr<Medium> medium = open(path, true, &error, &cause);
    ASSERT_TRUE(medium) << cause;
    std::size_t done = 0;
    EXPECT_EQ(0, medium->write(std::string(512, 'x').data(), 512, &done));  // kept: something was written
    medium.reset();
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(c.owner, info.st_uid);
    EXPECT_EQ(c.owner, info.st_gid);
  }
}

// A verify reads only: it goes on beside readers and their shared locks,
// and is kept only from a writer. Writing is kept from both.
TEST(InUse, AVerifyIsKeptOnlyFromWriters) {
  TempDir dir;
  const std::string file = dir.write("held.img", std::string(1474560, 'x'));
  const struct {
    const char* name;
    int flock;     // LOCK_SH, LOCK_EX or 0
    short record;  // F_RDLCK, F_WRLCK or F_UNLCK (an open-file-description lock)
    bool writer;
  } cases[] = {
      {"shared flock", LOCK_SH, F_UNLCK, false},
      {"read lock", 0, F_RDLCK, false},
      {"exclusive flock", LOCK_EX, F_UNLCK, true},
      {"write lock", 0, F_WRLCK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (c.flock) {
      ASSERT_EQ(0, flock(other, c.flock));
    }
    if (c.record != F_UNLCK) {
      struct flock lock {};
      lock.l_type = c.record;
      lock.l_whence = SEEK_SET;
      ASSERT_EQ(0, fcntl(other, F_OFD_SETLK, &lock));
    }
    const CheckedDrive reading = check(file, CheckPurpose::kRead);
    EXPECT_EQ(c.writer ? EBUSY : 0, reading.error) << reading.cause;
    int error = 0;
    std::string cause;
    EXPECT_EQ(!c.writer, open(file, false, &error, &cause) != nullptr) << cause;
    if (c.writer) {
      EXPECT_EQ(file + " is in use by another program", cause);
    }
    EXPECT_EQ(EBUSY, check(file).error);
    EXPECT_FALSE(open(file, true, &error, &cause));
    ::close(other);
  }
}

// A device is asked by the kernel's list of locks and by a claim: a reader's
// shared flock leaves a verify be, a writer's flock or O_EXCL claim does not.
TEST(InUse, AVerifyOfADeviceIsKeptOnlyFromWriters) {
  const struct {
    const char* name;
    int flockByOther;
    bool claimed;  // another writer holds it with O_EXCL
    bool writer;
  } cases[] = {
      {"shared flock", LOCK_SH, false, false},
      {"exclusive flock", LOCK_EX, false, true},
      {"a writer's claim", 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrives machine;
    FakeDrives::Device& sdb = machine.addUsbDrive("sdb", 8, 16, "2880");
    sdb.flockByOther = c.flockByOther;
    int error = 0;
    std::string cause;
    // The claim alone, without the locks this program would add.
    const int claim = c.claimed ? linux_syscalls().open("/dev/sdb", O_RDWR | O_EXCL, 0) : -1;
    if (c.claimed) {
      ASSERT_GE(claim, 0);
    }
    const CheckedDrive reading = check("/dev/sdb", CheckPurpose::kRead);
    EXPECT_EQ(c.writer ? EBUSY : 0, reading.error) << reading.cause;
    EXPECT_EQ(!c.writer, open("/dev/sdb", false, &error, &cause) != nullptr) << cause;
    if (!c.claimed) {
      EXPECT_EQ(EBUSY, check("/dev/sdb").error);
    }
    if (claim >= 0) linux_syscalls().close(claim);
  }
}

}  // namespace
