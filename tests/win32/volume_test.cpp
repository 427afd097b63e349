// The floppy volumes "\\.\A:" and "\\.\B:": what is refused, and how reads,
// writes, locks and track formats reach an image file or a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/drive_map.h"
#include "platform/win32/kernel.h"
#include "tests/common/fake_drives.h"
#include "tests/common/temp_dir.h"

namespace {

constexpr std::size_t kDisk = 1474560, kTrack = 9216;

HANDLE openDrive(const char* name = "\\\\.\\A:", DWORD access = GENERIC_READ | GENERIC_WRITE) {
  return CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL control(HANDLE h, DWORD code) {
  DWORD returned = 99;
  return DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &returned, nullptr);
}

FORMAT_EX_PARAMETERS_18 formatOf(DWORD cylinder, DWORD head) {
  FORMAT_EX_PARAMETERS_18 p{};
  p.MediaType = F3_1Pt44_512;
  p.StartCylinderNumber = p.EndCylinderNumber = cylinder;
  p.StartHeadNumber = p.EndHeadNumber = head;
  p.FormatGapLength = 0x6C;
  p.SectorsPerTrack = 18;
  for (WORD i = 0; i < 18; ++i) p.SectorNumber[i] = static_cast<WORD>(i + 1);
  return p;
}

class Volume : public ::testing::Test {
 protected:
  TempDir dir;
  FakeDrives machine;
  std::string image = dir.file("a.img");
  void SetUp() override { machine.env["TARNWELL_DRIVE_A"] = image; }
  void writeImage(std::size_t size, char fill = '\0') { dir.write("a.img", std::string(size, fill)); }
};

// ---- Refusals ---------------------------------------------------------------

TEST_F(Volume, RefusesWhatIsNotAFloppyImage) {
  struct Case {
    const char* name;
    std::function<std::string(TempDir&)> make;  // returns the path to name as drive A:
  };
  const Case cases[] = {
      {"directory", [](TempDir& d) { return d.path(); }},
      {"empty file", [](TempDir& d) { return d.write("x.img", ""); }},
      {"one byte short", [](TempDir& d) { return d.write("x.img", std::string(kDisk - 1, 'x')); }},
      {"one byte over", [](TempDir& d) { return d.write("x.img", std::string(kDisk + 1, 'x')); }},
      {"2.88 MB image", [](TempDir& d) { return d.write("x.img", std::string(2 * kDisk, 'x')); }},
      {"named pipe",
       [](TempDir& d) {
         const std::string p = d.file("pipe");
         mkfifo(p.c_str(), 0600);
         return p;
       }},
      {"missing folder", [](TempDir& d) { return d.file("no/such/folder/a.img"); }},
  };
  for (const Case& c : cases) {
    TempDir d;
    const std::string path = c.make(d);
    std::error_code ec;
    const auto sizeBefore = std::filesystem::is_regular_file(path) ? std::filesystem::file_size(path) : 0;
    machine.env["TARNWELL_DRIVE_A"] = path;
    EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive()) << c.name;
    if (std::filesystem::is_regular_file(path, ec)) {
      EXPECT_EQ(sizeBefore, std::filesystem::file_size(path)) << c.name << ": the file must stay as it was";
    }
    EXPECT_FALSE(std::filesystem::exists(d.file("no/such/folder"))) << c.name;
  }
}

// What may be asked of a refused target: looking at it, and reading it.
bool onlyLookedAt(const std::vector<std::string>& calls) {
  for (const std::string& call : calls)
    if (call == "fsync" || call == "fdatasync" || call == "ioctl FDFLUSH" || call.compare(0, 5, "write") == 0 ||
        call.compare(0, 6, "pwrite") == 0 || call.find("FMT") != std::string::npos)
      return false;
  return true;
}

TEST_F(Volume, RefusesDevicesThatAreNotFreeFloppies) {
  struct Case {
    const char* name;
    std::function<void(FakeDrives&)> setup;  // A: is /dev/sdb (8:16) or /dev/fd0 (2:x)
    bool opens;
    DWORD error;  // GetLastError() of a refusal
    bool listed;  // the drive list already names the refusal (the others show only once the disk is read)
  };
  const auto usb = [](FakeDrives& m) -> FakeDrives::Device& { return m.addUsbDrive("sdb", 8, 16, "2880"); };
  const auto named = [](FakeDrives& m, const char* path) { m.env["TARNWELL_DRIVE_A"] = path; };
  const Case cases[] = {
      {"USB floppy, free", [&](FakeDrives& m) { usb(m); }, true, 0, false},
      {"named USB device one sector larger",
       [&](FakeDrives& m) {
         m.addUsbDrive("sdb", 8, 16, "2881");
         named(m, "/dev/sdb");
       },
       false, ERROR_UNRECOGNIZED_MEDIA, true},
      {"sysfs and the driver disagree on the size", [&](FakeDrives& m) { usb(m).size = 737280; }, false,
       ERROR_UNRECOGNIZED_MEDIA, false},
      {"held open elsewhere", [&](FakeDrives& m) { usb(m).openErrno = EBUSY; }, false, ERROR_SHARING_VIOLATION, false},
      {"mounted",
       [&](FakeDrives& m) {
         usb(m);
         m.mount(8, 16, "/media/floppy");
       },
       false, ERROR_SHARING_VIOLATION, true},
      {"a partition of it mounted",
       [&](FakeDrives& m) {
         usb(m);
         m.addPartition(8, 17, 8, 16);
         m.mount(8, 17, "/media/part");
       },
       false, ERROR_SHARING_VIOLATION, true},
      {"a partition of another disk mounted",
       [&](FakeDrives& m) {
         usb(m);
         m.addPartition(8, 33, 8, 32);
         m.mount(8, 33, "/media/other");
       },
       true, 0, false},
      {"held by the device mapper", [&](FakeDrives& m) { m.addHolder(usb(m).rdev, "dm-0"); }, false,
       ERROR_SHARING_VIOLATION, true},
      {"mount table unreadable",
       [&](FakeDrives& m) {
         usb(m);
         m.files.erase("/proc/self/mountinfo");
       },
       false, ERROR_SHARING_VIOLATION, true},
      {"named partition of floppy size",
       [&](FakeDrives& m) {
         m.addUsbDrive("sdc", 8, 32, "16384");
         m.addDevice("/dev/sdc1", 8, 33);
         m.addPartition(8, 33, 8, 32);
         m.files["/sys/dev/block/8:33/size"] = "2880\n";
         named(m, "/dev/sdc1");
       },
       false, ERROR_ACCESS_DENIED, true},
      {"named fixed disk of floppy size",
       [&](FakeDrives& m) {
         m.addUsbDrive("sda", 8, 0, "2880", "0");
         named(m, "/dev/sda");
       },
       false, ERROR_ACCESS_DENIED, true},
      {"floppy driver, autodetect", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0); }, true, 0, false},
      {"floppy driver, blank disk", [](FakeDrives& m) { FakeDrives::makeBlank(m.addFloppyDriver("/dev/fd0", 0)); },
       true, 0, false},
      {"floppy driver, fixed 1.44 MB format", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 28); }, true, 0, false},
      {"floppy driver, fixed 720 KB format", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 16); }, false,
       ERROR_UNRECOGNIZED_MEDIA, true},
      {"floppy driver, 720 KB disk", [](FakeDrives& m) { FakeDrives::make720(m.addFloppyDriver("/dev/fd0", 0)); },
       false, ERROR_UNRECOGNIZED_MEDIA, false},
      {"floppy driver, write-protected disk",
       [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0).writeProtected = true; }, false, ERROR_WRITE_PROTECT,
       false},
      {"floppy driver, no disk", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0).noDisk = true; }, false,
       ERROR_NOT_READY, false},
      {"floppy driver, mounted",
       [](FakeDrives& m) {
         m.addFloppyDriver("/dev/fd0", 0);
         m.mount(2, 0, "/mnt");
       },
       false, ERROR_SHARING_VIOLATION, true},
      {"floppy driver, the same drive mounted as fd0u1440",
       [](FakeDrives& m) {
         m.addFloppyDriver("/dev/fd0", 0);
         m.mount(2, 28, "/mnt");
       },
       false, ERROR_SHARING_VIOLATION, true},
      {"floppy driver, the other drive mounted",
       [](FakeDrives& m) {
         m.addFloppyDriver("/dev/fd0", 0);
         m.mount(2, 1, "/mnt");
       },
       true, 0, false},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    c.setup(m);
    const HANDLE h = openDrive();
    EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE) << c.name;
    const char* path = m.byPath("/dev/fd0") ? "/dev/fd0" : "/dev/sdb";
    if (h != INVALID_HANDLE_VALUE) {
      const FakeDrives::Device* d = m.byPath(path);
      EXPECT_EQ(O_RDWR | O_EXCL | O_DIRECT, d->openFlags & (O_ACCMODE | O_EXCL | O_DIRECT))
          << c.name << ": a device is claimed exclusively and moved directly";
      CloseHandle(h);
    } else {
      EXPECT_EQ(c.error, GetLastError()) << c.name;
      EXPECT_TRUE(onlyLookedAt(m.calls)) << c.name;
      if (const FakeDrives::Device* d = m.byPath(path)) {
        EXPECT_NE(O_RDWR, d->openFlags & O_ACCMODE) << c.name << ": never opened for writing";
      }
    }
    EXPECT_FALSE(m.anyOpen()) << c.name << ": nothing stays open";
    // The drive list says the same as opening.
    const DriveEntry described = linux_describedrive(0);
    EXPECT_EQ(c.listed, !described.refusal.empty()) << c.name << ": " << described.refusal;
  }
}

TEST_F(Volume, AnImageFileHasOneWriterAtATime) {
  writeImage(kDisk);
  const HANDLE first = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive());
  EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
  machine.env["TARNWELL_DRIVE_B"] = image;  // the same file as the other letter
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive("\\\\.\\B:"));
  EXPECT_TRUE(CloseHandle(first));

  // Another program holding the file: with flock, or with an open-file-
  // description lock on any byte, shared or not, as qemu holds its images.
  // Each refusal leaves the file as it was, never opened for writing.
  struct Holder {
    const char* name;
    std::function<bool(int fd)> hold;
  };
  const auto ofd = [](short type, off_t start, off_t length) {
    return [=](int fd) {
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    };
  };
  const Holder holders[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
      {"shared flock", [](int fd) { return ::flock(fd, LOCK_SH) == 0; }},
      {"OFD write lock on the whole file", ofd(F_WRLCK, 0, 0)},
      {"OFD read lock on one byte, as qemu takes", ofd(F_RDLCK, 201, 1)},
  };
  for (const Holder& h : holders) {
    const int other = ::open(image.c_str(), O_RDWR);
    ASSERT_TRUE(h.hold(other)) << h.name;
    EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive()) << h.name;
    EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError()) << h.name;
    EXPECT_EQ("in use by another program", linux_describedrive(0).refusal) << h.name;
    ::close(other);
  }
  const HANDLE again = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, again);
  // And our hold is seen by programs that lock with fcntl.
  const int other = ::open(image.c_str(), O_RDWR);
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  ASSERT_EQ(0, ::fcntl(other, F_OFD_GETLK, &probe));
  EXPECT_EQ(F_WRLCK, probe.l_type);
  ::close(other);
  CloseHandle(again);
  EXPECT_EQ(std::string(kDisk, '\0'), TempDir::read(image));
}

TEST_F(Volume, AnImageBehindALoopDeviceIsRefused) {
  writeImage(kDisk, 'z');
  TempDir elsewhere;
  const std::string other = elsewhere.write("b.img", std::string(kDisk, 'y'));
  machine.addLoopDevice("loop0", other);
  const HANDLE free = openDrive();
  EXPECT_NE(INVALID_HANDLE_VALUE, free) << "a loop device of another file";
  CloseHandle(free);
  // The same file, under another name: compared by device and inode.
  const std::string link = dir.file("link.img");
  ASSERT_EQ(0, ::link(image.c_str(), link.c_str()));
  machine.addLoopDevice("loop1", link + " (deleted)");
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive());
  EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_EQ("in use by /dev/loop1", linux_describedrive(0).refusal);
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

// The loop driver is asked what each loop reads and writes, by device and
// inode or device number: the name sysfs keeps may be gone or, set up in
// another mount namespace, name another file here. Devices are checked as
// image files are, with a partition or another format minor of them too.
TEST_F(Volume, WhatALoopDeviceSitsOnIsRefusedWhateverItsNameSays) {
  writeImage(kDisk, 'z');
  struct stat file {};
  ASSERT_EQ(0, ::stat(image.c_str(), &file));
  TempDir elsewhere;
  const std::string other = elsewhere.write("b.img", std::string(kDisk, 'y'));
  struct stat otherFile {};
  ASSERT_EQ(0, ::stat(other.c_str(), &otherFile));
  struct Case {
    const char* name;
    const char* drive;  // A: is this device, or the image file
    std::function<void(FakeDrives&)> setup;
    const char* refusal;
  };
  const auto usb = [](FakeDrives& m) { m.addUsbDrive("sdb", 8, 16, "2880"); };
  const Case cases[] = {
      {"image: its hard link, removed since", nullptr,
       [&](FakeDrives& m) { m.addBoundLoop("loop0", 0, "/gone/link.img (deleted)", file.st_dev, file.st_ino); },
       "in use by /dev/loop0"},
      {"image: set up in another mount namespace under another name", nullptr,
       [&](FakeDrives& m) { m.addBoundLoop("loop1", 1, "/srv/in-a-container.img", file.st_dev, file.st_ino); },
       "in use by /dev/loop1"},
      {"image: its name, but the loop reads another file", nullptr,
       [&](FakeDrives& m) { m.addBoundLoop("loop2", 2, image, otherFile.st_dev, otherFile.st_ino); }, ""},
      {"USB floppy: a loop on it, with a file system mounted from the loop", "/dev/sdb",
       [&](FakeDrives& m) {
         usb(m);
         m.addBoundLoop("loop3", 3, "/dev/sdb", 0, 0, makedev(8, 16));
         m.mount(7, 3, "/media/loop");
       },
       "in use by /dev/loop3"},
      {"USB floppy: a loop on a partition of it", "/dev/sdb",
       [&](FakeDrives& m) {
         usb(m);
         m.addPartition(8, 17, 8, 16);
         m.addBoundLoop("loop4", 4, "/dev/sdb1", 0, 0, makedev(8, 17));
       },
       "in use by /dev/loop4"},
      {"USB floppy: a loop on another disk", "/dev/sdb",
       [&](FakeDrives& m) {
         usb(m);
         m.addBoundLoop("loop5", 5, "/dev/sdc", 0, 0, makedev(8, 32));
       },
       ""},
      {"floppy driver: a loop on the same drive's 1.44 MB minor", "/dev/fd0",
       [&](FakeDrives& m) {
         m.addFloppyDriver("/dev/fd0", 0);
         m.addBoundLoop("loop6", 6, "/dev/fd0u1440", 0, 0, makedev(2, 28));
       },
       "in use by /dev/loop6"},
      {"USB floppy: a loop that cannot be asked, named by its device", "/dev/sdb",
       [&](FakeDrives& m) {
         usb(m);
         m.addLoopDevice("loop7", "/dev/sdb");
       },
       "in use by /dev/loop7"},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    m.env["TARNWELL_DRIVE_A"] = c.drive ? c.drive : image;
    c.setup(m);
    EXPECT_EQ(c.refusal, linux_describedrive(0).refusal) << c.name;
    const HANDLE h = openDrive();
    EXPECT_EQ(*c.refusal == '\0', h != INVALID_HANDLE_VALUE) << c.name;
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    } else {
      EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError()) << c.name;
      EXPECT_TRUE(onlyLookedAt(m.calls)) << c.name;
      if (c.drive) {
        EXPECT_NE(O_RDWR, m.byPath(c.drive)->openFlags & O_ACCMODE) << c.name << ": never opened for writing";
      }
    }
    EXPECT_FALSE(m.anyOpen()) << c.name;
  }
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

// Another program's lock on a device is honoured as on an image file, and
// while writing, the device is held with the same locks an image file gets.
TEST_F(Volume, ADeviceHasOneWriterAtATimeAsAnImageFileHas) {
  struct Holder {
    const char* name;
    int flock;
    short ofd;
  };
  const Holder holders[] = {
      {"flock, as mtools and the block-device locking convention take it", LOCK_EX, F_UNLCK},
      {"shared flock", LOCK_SH, F_UNLCK},
      {"fcntl write lock", 0, F_WRLCK},
  };
  for (const char* path : {"/dev/sdb", "/dev/fd0"}) {
    for (const Holder& h : holders) {
      FakeDrives m;
      FakeDrives::Device& d = path[5] == 's' ? m.addUsbDrive("sdb", 8, 16, "2880") : m.addFloppyDriver(path, 0);
      d.flockByOther = h.flock;
      d.ofdByOther = h.ofd;
      EXPECT_EQ("in use by another program", linux_describedrive(0).refusal) << path << ", " << h.name;
      EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive()) << path << ", " << h.name;
      EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError()) << path << ", " << h.name;
      EXPECT_NE(O_RDWR, d.openFlags & O_ACCMODE) << path << ", " << h.name << ": never opened for writing";
      EXPECT_TRUE(onlyLookedAt(m.calls)) << path << ", " << h.name;
    }
    FakeDrives m;
    if (path[5] == 's')
      m.addUsbDrive("sdb", 8, 16, "2880");
    else
      m.addFloppyDriver(path, 0);
    const HANDLE h = openDrive();
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
    const std::string locks = m.lockList();
    EXPECT_NE(std::string::npos, locks.find("FLOCK  ADVISORY  WRITE")) << path << ": " << locks;
    EXPECT_NE(std::string::npos, locks.find("OFDLCK  ADVISORY  WRITE")) << path << ": " << locks;
    CloseHandle(h);
    EXPECT_EQ("", m.lockList()) << path << ": the locks end with the handle";
  }
}

// Every check after the first and the open for writing go through /proc:
// without it a target is refused with that reason, not opened some other way.
TEST_F(Volume, WithoutProcEveryTargetIsRefusedSayingSo) {
  writeImage(kDisk, 'z');
  LinuxSyscalls& sys = linux_syscalls();
  const auto realStat = sys.stat;
  sys.stat = [&](const char* path, struct stat* info) {
    if (std::strncmp(path, "/proc/", 6) == 0) {
      errno = ENOENT;
      return -1;
    }
    return realStat(path, info);
  };
  EXPECT_EQ("cannot be checked: /proc is not mounted", linux_describedrive(0).refusal);
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

TEST_F(Volume, OnlyTheTwoFloppyVolumesOpen) {
  writeImage(kDisk);
  for (const char* name : {"\\\\.\\C:", "\\\\.\\PhysicalDrive0", "/etc/passwd", "A:", "\\\\.\\vwin32"}) {
    EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive(name)) << name;
  }
  const HANDLE lower = openDrive("\\\\.\\a:");
  EXPECT_NE(INVALID_HANDLE_VALUE, lower);
  CloseHandle(lower);
  EXPECT_FALSE(CloseHandle(lower));
}

// A catalogue id that is a path opens under the same checks as a letter; a
// missing file there is made only when the caller asks for it (OPEN_ALWAYS),
// never by OPEN_EXISTING or by reading.
TEST_F(Volume, APathOpensUnderTheChecksAndIsMadeOnlyWithOpenAlways) {
  const std::string named = dir.file("named.img");
  const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(named.c_str(), readWrite, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(named.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
  EXPECT_FALSE(std::filesystem::exists(named));
  HANDLE h = CreateFileA(named.c_str(), readWrite, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  const std::string sector(512, 's');
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, sector.data(), 512, &done, nullptr));
  CloseHandle(h);
  EXPECT_EQ(kDisk, std::filesystem::file_size(named));
  // What is no 1.44 MB image stays refused, and other dispositions are not taken.
  const std::string small = dir.write("small.img", std::string(1000, 'x'));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(small.c_str(), readWrite, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
  EXPECT_EQ(std::string(1000, 'x'), TempDir::read(small));
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(named.c_str(), readWrite, 0, nullptr, 2 /* CREATE_ALWAYS */, 0, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// ---- Blank images -----------------------------------------------------------

// A missing image is made blank when opened for writing, and stays only when
// something was written to it: a job that ends before its first cylinder
// leaves no file of zeros behind. Only the very file that was made goes.
TEST_F(Volume, AMissingImageIsCreatedBlankAndKeptOnlyOnceWritten) {
  struct Case {
    const char* name;
    std::function<void(HANDLE)> use;
    std::string left;  // what stands at the image's path after the close; "" for nothing
  };
  const std::string sector(512, 's');
  const std::string other(kDisk, 'o');
  const Case cases[] = {
      {"nothing written", [](HANDLE) {}, ""},
      {"a sector written",
       [&](HANDLE h) {
         DWORD done = 0;
         ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(h, 512, nullptr, FILE_BEGIN));
         ASSERT_TRUE(WriteFile(h, sector.data(), 512, &done, nullptr));
       },
       std::string(512, '\0') + sector + std::string(kDisk - 1024, '\0')},
      {"a track formatted",
       [&](HANDLE h) {
         FORMAT_EX_PARAMETERS_18 p = formatOf(0, 0);
         WORD bad[4];
         DWORD returned = 0;
         ASSERT_TRUE(
             DeviceIoControl(h, IOCTL_DISK_FORMAT_TRACKS_EX, &p, sizeof p, bad, sizeof bad, &returned, nullptr));
       },
       std::string(kTrack, '\xF6') + std::string(kDisk - kTrack, '\0')},
      {"another file put in its place meanwhile",
       [&](HANDLE) { ASSERT_EQ(0, std::rename(dir.write("other.img", other).c_str(), image.c_str())); }, other},
  };
  for (const Case& c : cases) {
    std::remove(image.c_str());
    const HANDLE h = openDrive();
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << c.name;
    EXPECT_EQ(std::string(kDisk, '\0'), TempDir::read(image)) << c.name << ": made blank";
    c.use(h);
    CloseHandle(h);
    EXPECT_EQ(!c.left.empty(), std::filesystem::exists(image)) << c.name;
    if (!c.left.empty()) {
      EXPECT_TRUE(c.left == TempDir::read(image)) << c.name;
    }
  }
  // An image that was there before stays, written to or not.
  writeImage(kDisk, 'z');
  CloseHandle(openDrive());
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

TEST_F(Volume, NoImageIsCreatedForReadingOnly) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive("\\\\.\\A:", GENERIC_READ));
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(Volume, AnImageThatCannotBeMadeWholeIsRemoved) {
  LinuxSyscalls& sys = linux_syscalls();
  const auto realWrite = sys.write;
  int calls = 0;
  sys.write = [&](int fd, const void* b, size_t n) -> ssize_t {
    if (++calls == 3) {
      errno = ENOSPC;
      return -1;
    }
    return realWrite(fd, b, n);
  };
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive());
  EXPECT_FALSE(std::filesystem::exists(image));
}

// ---- Reading and writing ----------------------------------------------------

TEST_F(Volume, WritesAndReadsWholeSectorsAtTheFilePointer) {
  writeImage(kDisk, 'z');
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  std::string track(kTrack, '\0');
  for (std::size_t i = 0; i < track.size(); ++i) track[i] = static_cast<char>(i * 7);
  DWORD moved = 0;
  EXPECT_EQ(DWORD{3 * 9216}, SetFilePointer(h, 3 * 9216, nullptr, FILE_BEGIN));
  EXPECT_TRUE(WriteFile(h, track.data(), kTrack, &moved, nullptr));
  EXPECT_EQ(kTrack, moved);
  std::string back(kTrack, '\0');
  EXPECT_EQ(DWORD{3 * 9216}, SetFilePointer(h, 3 * 9216, nullptr, FILE_BEGIN));
  EXPECT_TRUE(ReadFile(h, back.data(), kTrack, &moved, nullptr));
  EXPECT_EQ(kTrack, moved);
  EXPECT_EQ(track, back);
  CloseHandle(h);
  const std::string file = TempDir::read(image);
  ASSERT_EQ(kDisk, file.size());
  EXPECT_EQ(track, file.substr(3 * kTrack, kTrack));
  EXPECT_EQ(std::string(3 * kTrack, 'z'), file.substr(0, 3 * kTrack));
  EXPECT_EQ(std::string(kDisk - 4 * kTrack, 'z'), file.substr(4 * kTrack));
}

TEST_F(Volume, RefusesWhatAVolumeRefuses) {
  writeImage(kDisk, 'z');
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  char buffer[1024] = {};
  DWORD moved = 1;
  LONG high = 1;
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -512, nullptr, FILE_BEGIN));
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, kDisk + 512, nullptr, FILE_BEGIN));
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, &high, FILE_BEGIN));
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, nullptr, 1 /* FILE_CURRENT */));
  ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  EXPECT_FALSE(WriteFile(h, buffer, 100, &moved, nullptr)) << "not whole sectors";
  EXPECT_FALSE(ReadFile(h, buffer, 513, &moved, nullptr));
  ASSERT_EQ(DWORD{kDisk - 512}, SetFilePointer(h, kDisk - 512, nullptr, FILE_BEGIN));
  EXPECT_FALSE(WriteFile(h, buffer, 1024, &moved, nullptr)) << "past the end of the disk";
  EXPECT_TRUE(ReadFile(h, buffer, 1024, &moved, nullptr));
  EXPECT_EQ(512u, moved);
  CloseHandle(h);
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

// A sector that does not keep what was written (a worn spot) must show in the
// read-back on every kind of device: neither the page cache nor the floppy
// driver's track buffer may answer it.
TEST_F(Volume, AReadBackReadsTheMediumItself) {
  struct Case {
    const char* name;
    bool floppyDriver;
    std::vector<std::string> readBack;
  };
  const Case cases[] = {
      {"floppy driver", true, {"fdatasync", "ioctl FDFLUSH", "read 9216"}},
      {"USB floppy", false, {"fdatasync", "read 9216"}},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    FakeDrives::Device& d = c.floppyDriver ? m.addFloppyDriver("/dev/fd0", 0) : m.addUsbDrive("sdb", 8, 16, "2880");
    std::fill(d.data.begin(), d.data.end(), 'o');
    d.weakSectors = {5};
    const HANDLE h = openDrive();
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << c.name;
    std::vector<char> track(kTrack);
    DWORD moved = 0;
    m.calls.clear();
    ASSERT_TRUE(ReadFile(h, track.data(), kTrack, &moved, nullptr)) << c.name;
    EXPECT_EQ(std::vector<std::string>{"read 9216"}, m.calls) << c.name << ": nothing written, nothing to sync";

    std::fill(track.begin(), track.end(), 'n');
    ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(h, track.data(), kTrack, &moved, nullptr)) << c.name;
    ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
    m.calls.clear();
    ASSERT_TRUE(ReadFile(h, track.data(), kTrack, &moved, nullptr)) << c.name;
    EXPECT_EQ(c.readBack, m.calls) << c.name;
    EXPECT_EQ(std::string(5 * 512, 'n'), std::string(track.data(), 5 * 512)) << c.name;
    EXPECT_EQ(std::string(512, 'o'), std::string(track.data() + 5 * 512, 512)) << c.name << ": the worn sector";
    for (const FakeDrives::Request& r : d.requests) EXPECT_TRUE(r.direct && r.aligned) << c.name;
    CloseHandle(h);
  }
}

TEST_F(Volume, AReadBackFailsWhenWhatWasWrittenCannotBeSynced) {
  FakeDrives::Device& fd0 = machine.addFloppyDriver("/dev/fd0", 0);
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  char sector[512] = {'x'};
  DWORD moved = 0;
  ASSERT_TRUE(WriteFile(h, sector, 512, &moved, nullptr));
  fd0.ioctlErrno[FDFLUSH] = EIO;
  ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  EXPECT_FALSE(ReadFile(h, sector, 512, &moved, nullptr));
  fd0.ioctlErrno.clear();
  CloseHandle(h);

  // An image file whose write-back fails: the error shows at the sync of
  // the read-back, and only there.
  writeImage(kDisk, 'z');
  machine.env["TARNWELL_DRIVE_A"] = image;
  const HANDLE file = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  machine.fileSyncErrno = EIO;
  ASSERT_TRUE(WriteFile(file, sector, 512, &moved, nullptr)) << "the write itself only fills the cache";
  ASSERT_EQ(DWORD{0}, SetFilePointer(file, 0, nullptr, FILE_BEGIN));
  EXPECT_FALSE(ReadFile(file, sector, 512, &moved, nullptr));
  EXPECT_EQ(ERROR_IO_DEVICE, GetLastError());
  machine.fileSyncErrno = 0;
  CloseHandle(file);
}

// What the kernel does to a buffered open, and why devices are opened for
// direct I/O: writing one track of a blank disk through the page cache reads
// and rewrites 4,096-byte blocks of the neighbouring, unformatted track.
TEST_F(Volume, TheFakeKernelFailsABufferedTrackWriteOnABlankDisk) {
  FakeDrives::Device& fd0 = machine.addFloppyDriver("/dev/fd0", 0);
  FakeDrives::makeBlank(fd0);
  fd0.geometry = FakeDrives::geometry(18);
  fd0.hasGeometry = true;
  fd0.trackFormat[1] = 18;  // only track 1 formatted
  const int fd = linux_syscalls().open("/dev/fd0", O_RDWR, 0);
  ASSERT_GE(fd, 0);
  std::vector<char> track(kTrack, 'x');
  ASSERT_EQ(off_t{kTrack}, linux_syscalls().lseek(fd, kTrack, SEEK_SET));
  EXPECT_EQ(-1, linux_syscalls().write(fd, track.data(), kTrack)) << "the block shared with track 0 is read first";
  EXPECT_EQ(EIO, errno);
  linux_syscalls().close(fd);

  // Direct I/O moves exactly the track.
  const int direct = linux_syscalls().open("/dev/fd0", O_RDWR | O_DIRECT, 0);
  void* aligned = std::aligned_alloc(4096, 3 * 4096);
  std::memset(aligned, 'x', kTrack);
  EXPECT_EQ(ssize_t{kTrack}, linux_syscalls().pwrite(direct, aligned, kTrack, kTrack));
  EXPECT_EQ(-1, linux_syscalls().pwrite(direct, static_cast<char*>(aligned) + 1, 512, kTrack));
  EXPECT_EQ(EINVAL, errno) << "direct I/O needs aligned buffers";
  std::free(aligned);
  linux_syscalls().close(direct);
}

// ---- Volume locks -----------------------------------------------------------

TEST_F(Volume, LockDismountAndUnlockFlushTheDrive) {
  machine.addFloppyDriver("/dev/fd0", 0);
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_FALSE(control(h, FSCTL_UNLOCK_VOLUME)) << "not locked";
  for (DWORD code : {FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME, FSCTL_UNLOCK_VOLUME}) {
    machine.calls.clear();
    EXPECT_TRUE(control(h, code)) << std::hex << code;
    EXPECT_EQ((std::vector<std::string>{"fsync", "ioctl FDFLUSH"}), machine.calls) << std::hex << code;
  }
  EXPECT_FALSE(control(h, 0x12345678));
  machine.calls.clear();
  CloseHandle(h);
  EXPECT_EQ((std::vector<std::string>{"fsync", "ioctl FDFLUSH", "close"}), machine.calls);
}

TEST_F(Volume, ALockThatCannotFlushFails) {
  writeImage(kDisk);
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  linux_syscalls().fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(control(h, FSCTL_LOCK_VOLUME));
  CloseHandle(h);
}

// ---- Track format -----------------------------------------------------------

class TrackFormat : public Volume {
 protected:
  BOOL format(HANDLE h, const FORMAT_EX_PARAMETERS_18& p, std::vector<WORD>* bad,
              DWORD inSize = sizeof(FORMAT_EX_PARAMETERS_18), DWORD outSize = 1024) {
    WORD out[512] = {};
    DWORD returned = 12345;
    const BOOL ok = DeviceIoControl(h, IOCTL_DISK_FORMAT_TRACKS_EX, const_cast<FORMAT_EX_PARAMETERS_18*>(&p), inSize,
                                    out, outSize, &returned, nullptr);
    if (bad) bad->assign(out, out + (ok ? returned / 2 : 0));
    if (ok) {
      EXPECT_EQ(0u, returned % 2);
    }
    return ok;
  }
};

TEST_F(TrackFormat, OnAnImageFillsJustThatTrackWithF6) {
  writeImage(kDisk, 'z');
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  std::vector<WORD> bad{1};
  EXPECT_TRUE(format(h, formatOf(3, 1), &bad));
  EXPECT_TRUE(bad.empty());
  CloseHandle(h);
  const std::string file = TempDir::read(image);
  EXPECT_EQ(std::string(7 * kTrack, 'z'), file.substr(0, 7 * kTrack));
  EXPECT_EQ(std::string(kTrack, '\xF6'), file.substr(7 * kTrack, kTrack));
  EXPECT_EQ(std::string(kDisk - 8 * kTrack, 'z'), file.substr(8 * kTrack));
}

TEST_F(TrackFormat, TracksThatFailAreListedAsBad) {
  writeImage(kDisk, 'z');
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  linux_syscalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  FORMAT_EX_PARAMETERS_18 p = formatOf(5, 0);
  p.EndHeadNumber = 1;
  std::vector<WORD> bad;
  EXPECT_TRUE(format(h, p, &bad));
  EXPECT_EQ((std::vector<WORD>{10, 11}), bad);
  EXPECT_FALSE(format(h, p, nullptr, sizeof p, 2)) << "a list that does not fit must not read as success";
  CloseHandle(h);
}

TEST_F(TrackFormat, RefusesParametersOfAnotherMedium) {
  writeImage(kDisk, 'z');
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  struct Case {
    const char* name;
    std::function<void(FORMAT_EX_PARAMETERS_18&)> change;
    DWORD inSize;
  };
  const Case cases[] = {
      {"720 KB media type", [](FORMAT_EX_PARAMETERS_18& p) { p.MediaType = 5; }, 60},
      {"9 sectors a track", [](FORMAT_EX_PARAMETERS_18& p) { p.SectorsPerTrack = 9; }, 60},
      {"cylinder 80", [](FORMAT_EX_PARAMETERS_18& p) { p.StartCylinderNumber = p.EndCylinderNumber = 80; }, 60},
      {"head 2", [](FORMAT_EX_PARAMETERS_18& p) { p.EndHeadNumber = 2; }, 60},
      {"backwards", [](FORMAT_EX_PARAMETERS_18& p) { p.StartCylinderNumber = 4; }, 60},
      {"truncated parameters", [](FORMAT_EX_PARAMETERS_18&) {}, 40},
      {"sector 1 twice", [](FORMAT_EX_PARAMETERS_18& p) { p.SectorNumber[17] = 1; }, 60},
      {"sector 0", [](FORMAT_EX_PARAMETERS_18& p) { p.SectorNumber[0] = 0; }, 60},
  };
  for (const Case& c : cases) {
    FORMAT_EX_PARAMETERS_18 p = formatOf(3, 0);
    c.change(p);
    EXPECT_FALSE(format(h, p, nullptr, c.inSize)) << c.name;
  }
  CloseHandle(h);
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

TEST_F(TrackFormat, OnTheFloppyDriverSetsTheGeometryOnceWhenItIsNot144) {
  floppy_struct h1440 = FakeDrives::geometry(18);  // the driver's 5.25-inch entry of the same size
  h1440.gap = 0x25;
  h1440.spec1 = 0xDF;
  h1440.fmt_gap = 0x02;
  struct Case {
    const char* name;
    bool blank;
    floppy_struct current;
    bool sets;
  };
  const Case cases[] = {
      {"blank disk: no geometry detected", true, {}, true},
      {"720 KB geometry", false, FakeDrives::geometry(9), true},
      {"1.44 MB sizes with other gaps (h1440)", false, h1440, true},
      {"1.44 MB geometry", false, FakeDrives::geometry(18), false},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    FakeDrives::Device& fd0 = m.addFloppyDriver("/dev/fd0", 0);
    if (c.blank)
      FakeDrives::makeBlank(fd0);
    else
      fd0.geometry = c.current;
    const HANDLE h = openDrive();
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << c.name;
    m.calls.clear();
    std::vector<WORD> bad;
    EXPECT_TRUE(format(h, formatOf(0, 0), &bad)) << c.name;
    EXPECT_TRUE(format(h, formatOf(0, 1), &bad)) << c.name;
    std::vector<std::string> expected = {"fsync", "ioctl FDFLUSH", "ioctl FDGETPRM"};
    if (c.sets) expected.push_back("ioctl FDSETPRM");
    for (const char* call : {"ioctl FDFMTBEG", "ioctl FDFMTTRK", "ioctl FDFMTEND", "fsync", "ioctl FDFLUSH",
                             "ioctl FDFMTBEG", "ioctl FDFMTTRK", "ioctl FDFMTEND"})
      expected.push_back(call);
    EXPECT_EQ(expected, m.calls) << c.name;
    if (c.sets) {
      ASSERT_EQ(1u, m.geometriesSet.size());
      const floppy_struct& g = m.geometriesSet[0];
      EXPECT_EQ(2880u, g.size);
      EXPECT_EQ(18u, g.sect);
      EXPECT_EQ(2u, g.head);
      EXPECT_EQ(80u, g.track);
      EXPECT_EQ(0u, g.stretch);
      EXPECT_EQ(0x1B, g.gap);
      EXPECT_EQ(0x00, g.rate);
      EXPECT_EQ(0xCF, g.spec1);
      EXPECT_EQ(0x6C, g.fmt_gap);
    }
    CloseHandle(h);
  }
}

TEST_F(TrackFormat, OnTheFloppyDriverListsTracksWithIoErrorsAndFailsOnOthers) {
  FakeDrives::Device& fd0 = machine.addFloppyDriver("/dev/fd0", 0);
  machine.env.clear();
  fd0.badTracks = {5};
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  FORMAT_EX_PARAMETERS_18 p = formatOf(2, 0);
  p.EndHeadNumber = 1;
  std::vector<WORD> bad;
  EXPECT_TRUE(format(h, p, &bad));
  EXPECT_EQ(std::vector<WORD>{5}, bad);

  fd0.ioctlErrno[FDFMTBEG] = EBUSY;
  EXPECT_FALSE(format(h, p, &bad));
  fd0.ioctlErrno = {{FDFMTTRK, EINVAL}};
  machine.calls.clear();
  EXPECT_FALSE(format(h, p, &bad));
  EXPECT_EQ("ioctl FDFMTEND", machine.calls.back()) << "a format begun is always ended";
  fd0.ioctlErrno = {{FDSETPRM, EPERM}};
  CloseHandle(h);
}

// A USB floppy drive of the UFI command set formats one track per FORMAT
// UNIT command: byte 1 says a parameter list follows in defect list format
// 111b, byte 2 is the track; the list holds a header (FOV, DCRT, SingleTrack
// and the side) and one descriptor of 2,880 blocks of 512 bytes.
// A signal (a stop asked for with Ctrl-C) interrupts the floppy driver's
// wait for the controller: the request was cancelled, and is made again, so
// the tracks end formatted and no failure is reported.
TEST_F(TrackFormat, OnTheFloppyDriverARequestASignalInterruptedIsMadeAgain) {
  struct Case {
    unsigned long request;
    int times;
  };
  const Case cases[] = {{FDFMTTRK, 1}, {FDFMTTRK, 3}, {FDFMTBEG, 1}, {FDFMTEND, 2}, {FDSETPRM, 1}, {FDFLUSH, 1}};
  for (const Case& c : cases) {
    const std::string name = FakeDrives::ioctlName(c.request) + " x" + std::to_string(c.times);
    FakeDrives m;
    FakeDrives::Device& fd0 = m.addFloppyDriver("/dev/fd0", 0);
    FakeDrives::makeBlank(fd0);  // the geometry is set before the first format
    const HANDLE h = openDrive();
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << name;
    fd0.interruptions[c.request] = c.times;
    FORMAT_EX_PARAMETERS_18 p = formatOf(3, 0);
    p.EndHeadNumber = 1;
    std::vector<WORD> bad;
    EXPECT_TRUE(format(h, p, &bad)) << name << ": " << GetLastError();
    EXPECT_TRUE(bad.empty()) << name;
    EXPECT_EQ(0, fd0.interruptions[c.request]) << name;
    EXPECT_EQ(18u, fd0.trackFormat[6]) << name;
    EXPECT_EQ(18u, fd0.trackFormat[7]) << name;
    CloseHandle(h);
  }
}

TEST_F(TrackFormat, AUfiDriveGetsOneFormatUnitPerTrack) {
  FakeDrives::Device& sdb = machine.addUsbDrive("sdb", 8, 16, "2880", "1", true);
  FakeDrives::makeBlank(sdb);
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  std::vector<WORD> bad;
  EXPECT_TRUE(format(h, formatOf(41, 1), &bad));
  EXPECT_TRUE(bad.empty());
  ASSERT_EQ(1u, sdb.ufiCommands.size());
  const std::vector<unsigned char> command = {0x04, 0x17, 41, 0, 0, 0, 0, 0, 12, 0, 0, 0};
  const std::vector<unsigned char> parameters = {0x00, 0xB1, 0x00, 0x08, 0x00, 0x00,
                                                 0x0B, 0x40, 0x00, 0x00, 0x02, 0x00};
  EXPECT_EQ(command, sdb.ufiCommands[0].command);
  EXPECT_EQ(parameters, sdb.ufiCommands[0].parameters);
  EXPECT_EQ(18u, sdb.trackFormat[83]);
  EXPECT_EQ(0u, sdb.trackFormat[82]) << "only the track asked for";

  sdb.ufiFormatFails = true;
  EXPECT_FALSE(format(h, formatOf(0, 0), &bad)) << "a drive answering with an error fails the format";
  CloseHandle(h);
}

// Other block devices of exactly 1.44 MB (card readers, floppy emulators)
// have no track format: the track's sectors are written with 0xF6 instead,
// directly and exactly on the track.
TEST_F(TrackFormat, OtherUsbDisksGetTheTrackFilledWithF6) {
  FakeDrives::Device& sdb = machine.addUsbDrive("sdb", 8, 16, "2880");
  std::fill(sdb.data.begin(), sdb.data.end(), 'z');
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  sdb.requests.clear();
  std::vector<WORD> bad;
  EXPECT_TRUE(format(h, formatOf(3, 1), &bad));
  EXPECT_TRUE(bad.empty());
  EXPECT_TRUE(sdb.ufiCommands.empty()) << "no FORMAT UNIT for a device that is no UFI drive";
  ASSERT_EQ(1u, sdb.requests.size());
  EXPECT_TRUE(sdb.requests[0].write && sdb.requests[0].direct && sdb.requests[0].aligned);
  EXPECT_EQ(7u * kTrack, sdb.requests[0].offset);
  EXPECT_EQ(kTrack, sdb.requests[0].length);
  const std::string disk(sdb.data.begin(), sdb.data.end());
  EXPECT_EQ(std::string(7 * kTrack, 'z'), disk.substr(0, 7 * kTrack));
  EXPECT_EQ(std::string(kTrack, '\xF6'), disk.substr(7 * kTrack, kTrack));
  EXPECT_EQ(std::string(kDisk - 8 * kTrack, 'z'), disk.substr(8 * kTrack));
  CloseHandle(h);
}

TEST_F(TrackFormat, NeedsWriteAccess) {
  writeImage(kDisk, 'z');
  const HANDLE h = openDrive("\\\\.\\A:", GENERIC_READ);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_FALSE(format(h, formatOf(0, 0), nullptr));
  DWORD moved;
  EXPECT_FALSE(WriteFile(h, std::string(512, 'a').data(), 512, &moved, nullptr));
  CloseHandle(h);
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

// ---- Version and calls ------------------------------------------------------

TEST(Version, TheFamilyShowsInBit31) {
  EXPECT_EQ(0u, GetVersion() & 0x80000000u);
  win32_select9xfamily_for_testing(true);
  EXPECT_NE(0u, GetVersion() & 0x80000000u);
  win32_select9xfamily_for_testing(false);
  EXPECT_EQ(0u, GetVersion() & 0x80000000u);
}

TEST(AddressTable, CarriesPointersIn32Bits) {
  int a = 0, b = 0;
  const DWORD ha = win32_address32(&a), hb = win32_address32(&b);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(ha, win32_address32(&a)) << "one value per pointer";
  EXPECT_EQ(&a, win32_pointer(ha));
  EXPECT_EQ(&b, win32_pointer(hb));
  EXPECT_EQ(0u, win32_address32(nullptr));
  EXPECT_EQ(nullptr, win32_pointer(0));
  if (sizeof(void*) > 4) {
    EXPECT_EQ(nullptr, win32_pointer(ha + 1));
    EXPECT_EQ(nullptr, win32_pointer(0x12345678));
  }
}

}  // namespace

// ---- Reading only (a verify) -----------------------------------------------

TEST_F(Volume, AReadOnlyOpenClaimsNothingCreatesNothingAndReadsTheMedium) {
  // A floppy-driver device: read-only, direct, no exclusive claim, and the
  // volume lock asks nothing of the driver that needs write access.
  {
    FakeDrives m;
    FakeDrives::Device& fd0 = m.addFloppyDriver("/dev/fd0", 0);
    std::memset(fd0.data.data() + kTrack, 0x5A, kTrack);
    const HANDLE h = openDrive("/dev/fd0", GENERIC_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    EXPECT_EQ(O_RDONLY | O_DIRECT, fd0.openFlags & (O_ACCMODE | O_EXCL | O_DIRECT));
    EXPECT_TRUE(control(h, FSCTL_LOCK_VOLUME)) << GetLastError();
    std::vector<BYTE> track(kTrack);
    DWORD read = 0;
    ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(h, static_cast<LONG>(kTrack), nullptr, FILE_BEGIN));
    EXPECT_TRUE(ReadFile(h, track.data(), kTrack, &read, nullptr));
    EXPECT_EQ(std::vector<BYTE>(kTrack, 0x5A), track);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, track.data(), kTrack, &written, nullptr));
    EXPECT_TRUE(control(h, FSCTL_UNLOCK_VOLUME)) << GetLastError();
    CloseHandle(h);
    EXPECT_FALSE(m.anyOpen());
  }
  // An image file is opened for reading under a shared lock, which another
  // reader may share; a missing one is not made.
  writeImage(kDisk, 'r');
  const HANDLE h = openDrive(image.c_str(), GENERIC_READ);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  const int other = ::open(image.c_str(), O_RDONLY);
  EXPECT_EQ(0, flock(other, LOCK_SH | LOCK_NB));
  EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB)) << "a writer waits for the reader";
  ::close(other);
  CloseHandle(h);
  const std::string missing = dir.file("missing.img");
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive(missing.c_str(), GENERIC_READ));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_FALSE(std::filesystem::exists(missing));
}
