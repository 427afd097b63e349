// The floppy volumes "\\.\A:" and "\\.\B:": what is refused, and how reads,
// writes, locks and track formats reach an image file or a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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
      {"named pipe", [](TempDir& d) {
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

TEST_F(Volume, RefusesDevicesThatAreNotFreeFloppies) {
  struct Case {
    const char* name;
    std::function<void(FakeDrives&)> setup;  // A: is /dev/sdb (8:16) or /dev/fd0 (2:x)
    bool opens;
  };
  const auto usb = [](FakeDrives& m) -> FakeDrives::Device& { return m.addUsbDrive("sdb", 8, 16, "2880"); };
  const Case cases[] = {
      {"USB floppy, free", [&](FakeDrives& m) { usb(m); }, true},
      {"USB device one sector larger", [](FakeDrives& m) { m.addUsbDrive("sdb", 8, 16, "2880").size += 512; }, false},
      {"held open elsewhere", [&](FakeDrives& m) { usb(m).openErrno = EBUSY; }, false},
      {"mounted", [&](FakeDrives& m) { usb(m); m.mount(8, 16, "/media/floppy"); }, false},
      {"a partition of it mounted",
       [&](FakeDrives& m) {
         usb(m);
         m.addPartition(8, 17, 8, 16);
         m.mount(8, 17, "/media/part");
       },
       false},
      {"a partition of another disk mounted",
       [&](FakeDrives& m) {
         usb(m);
         m.addPartition(8, 33, 8, 32);
         m.mount(8, 33, "/media/other");
       },
       true},
      {"mount table unreadable", [&](FakeDrives& m) { usb(m); m.files.erase("/proc/self/mountinfo"); }, false},
      {"floppy driver, autodetect", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0); }, true},
      {"floppy driver, fixed 1.44 MB format", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 28); }, true},
      {"floppy driver, fixed 720 KB format", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 16); }, false},
      {"floppy driver, mounted", [](FakeDrives& m) { m.addFloppyDriver("/dev/fd0", 0); m.mount(2, 0, "/mnt"); }, false},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    c.setup(m);
    const HANDLE h = openDrive();
    EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE) << c.name;
    if (h != INVALID_HANDLE_VALUE) {
      const FakeDrives::Device* d = m.byPath(m.byPath("/dev/fd0") ? "/dev/fd0" : "/dev/sdb");
      EXPECT_TRUE(d->openFlags & O_EXCL) << c.name << ": a device is claimed exclusively";
      EXPECT_EQ(O_RDWR, d->openFlags & O_ACCMODE);
      CloseHandle(h);
    }
    EXPECT_FALSE(m.anyOpen()) << c.name << ": nothing stays open";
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

  // Another program holding the file.
  const int other = ::open(image.c_str(), O_RDWR);
  ASSERT_EQ(0, ::flock(other, LOCK_EX));
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive());
  ::close(other);
  const HANDLE again = openDrive();
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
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

// ---- Blank images -----------------------------------------------------------

TEST_F(Volume, AMissingImageIsCreatedBlank) {
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  EXPECT_EQ(std::string(kDisk, '\0'), TempDir::read(image));
}

TEST_F(Volume, NoImageIsCreatedForReadingOnly) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, openDrive("\\\\.\\A:", GENERIC_READ));
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(Volume, AnImageThatCannotBeMadeWholeIsRemoved) {
  Win32Syscalls& sys = win32_syscalls();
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

TEST_F(Volume, AReadAfterAWriteReachesTheFloppyItself) {
  FakeDrives::Device& fd0 = machine.addFloppyDriver("/dev/fd0", 0);
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  char sector[512] = {'x'};
  DWORD moved = 0;
  machine.calls.clear();
  ASSERT_TRUE(ReadFile(h, sector, 512, &moved, nullptr));
  EXPECT_EQ((std::vector<std::string>{"fsync", "fadvise 0 512 dontneed", "read 512"}), machine.calls)
      << "nothing written yet: no need to empty the driver's track buffer";

  sector[0] = 'x';
  ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(h, sector, 512, &moved, nullptr));
  ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  machine.calls.clear();
  ASSERT_TRUE(ReadFile(h, sector, 512, &moved, nullptr));
  EXPECT_EQ((std::vector<std::string>{"fsync", "ioctl FDFLUSH", "fadvise 0 512 dontneed", "read 512"}),
            machine.calls);
  EXPECT_EQ('x', static_cast<char>(fd0.data[0]));

  // A write that cannot be flushed out fails the read-back.
  ASSERT_TRUE(WriteFile(h, sector, 512, &moved, nullptr));
  fd0.ioctlErrno[FDFLUSH] = EIO;
  ASSERT_EQ(DWORD{0}, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  EXPECT_FALSE(ReadFile(h, sector, 512, &moved, nullptr));
  fd0.ioctlErrno.clear();
  CloseHandle(h);
}

TEST_F(Volume, AReadOnAUsbFloppyDropsTheCachedRange) {
  machine.addUsbDrive("sdb", 8, 16, "2880");
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  std::vector<char> track(kTrack);
  DWORD moved = 0;
  ASSERT_EQ(DWORD{kTrack}, SetFilePointer(h, kTrack, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(h, track.data(), kTrack, &moved, nullptr));
  ASSERT_EQ(DWORD{kTrack}, SetFilePointer(h, kTrack, nullptr, FILE_BEGIN));
  machine.calls.clear();
  ASSERT_TRUE(ReadFile(h, track.data(), kTrack, &moved, nullptr));
  EXPECT_EQ((std::vector<std::string>{"fsync", "fadvise 9216 9216 dontneed", "read 9216"}), machine.calls);
  CloseHandle(h);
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
  win32_syscalls().fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(control(h, FSCTL_LOCK_VOLUME));
  CloseHandle(h);
}

// ---- Track format -----------------------------------------------------------

class TrackFormat : public Volume {
 protected:
  BOOL format(HANDLE h, const FORMAT_EX_PARAMETERS_18& p, std::vector<WORD>* bad, DWORD insize = sizeof(FORMAT_EX_PARAMETERS_18),
              DWORD outsize = 1024) {
    WORD out[512] = {};
    DWORD returned = 12345;
    const BOOL ok = DeviceIoControl(h, IOCTL_DISK_FORMAT_TRACKS_EX, const_cast<FORMAT_EX_PARAMETERS_18*>(&p), insize,
                                    out, outsize, &returned, nullptr);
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
  win32_syscalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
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
    DWORD insize;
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
    EXPECT_FALSE(format(h, p, nullptr, c.insize)) << c.name;
  }
  CloseHandle(h);
  EXPECT_EQ(std::string(kDisk, 'z'), TempDir::read(image));
}

TEST_F(TrackFormat, OnTheFloppyDriverSetsTheGeometryOnceWhenItIsNot144) {
  struct Case {
    const char* name;
    bool hasGeometry;
    unsigned sectorsPerTrack;
    bool sets;
  };
  const Case cases[] = {
      {"blank disk: no geometry detected", false, 18, true},
      {"720 KB geometry", true, 9, true},
      {"1.44 MB geometry", true, 18, false},
  };
  for (const Case& c : cases) {
    FakeDrives m;
    FakeDrives::Device& fd0 = m.addFloppyDriver("/dev/fd0", 0);
    fd0.hasGeometry = c.hasGeometry;
    fd0.geometry.sect = c.sectorsPerTrack;
    fd0.geometry.size = 160 * c.sectorsPerTrack;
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

TEST_F(TrackFormat, AUsbFloppyCannotFormatSingleTracks) {
  machine.addUsbDrive("sdb", 8, 16, "2880");
  machine.env.clear();
  const HANDLE h = openDrive();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  machine.calls.clear();
  EXPECT_FALSE(format(h, formatOf(0, 0), nullptr));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());
  EXPECT_TRUE(machine.calls.empty());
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
