// Moving runs of sectors, with the check after every write, on both families.
#include <cstring>
#include <map>

#include "tests/floppy/floppy_fixture.h"

namespace {

using Transfer = FloppyFamilies;
using NtTransfer = FloppyFamilies;
using Win9xTransfer = FloppyFamilies;
using Strings = std::vector<std::string>;

TEST_P(Transfer, RunsStayOnOneTrackAndOnTheDisk) {
  struct Case {
    DWORD first;
    WORD count;
    bool accepted;
  };
  const Case cases[] = {
      {0, 18, true},  {18, 18, true},   {2862, 18, true}, {17, 1, true},           {2879, 1, true},
      {5, 0, true},   {2880, 0, true},  {17, 2, false},   {2880, 1, false},        {0, 19, false},
      {1, 18, false}, {2879, 2, false}, {3000, 1, false}, {0xFFFFFFFFu, 1, false}, {0xFFFFFFF0u, 0xFFFF, false},
  };
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  for (const Case& c : cases) {
    for (bool write : {false, true}) {
      std::string buffer = patterned(std::max<std::size_t>(c.count, 1) * 512, c.first);
      const std::string before = buffer;
      calls.clear();
      const std::size_t requestsBefore = vwin32_requests().size();
      disk.status = 999;
      const bool ok = disk.cfd_transfer(c.first, c.count, buffer.data(), write);
      EXPECT_EQ(c.accepted, ok) << c.first << "+" << c.count << (write ? " write" : " read");
      if (!c.accepted) {
        EXPECT_EQ(CFD_BADARGUMENT, disk.status);
        EXPECT_TRUE(calls.empty()) << "nothing is moved";
        EXPECT_EQ(requestsBefore, vwin32_requests().size());
      } else {
        EXPECT_EQ(CFD_OK, disk.status);
      }
    }
  }
  ASSERT_TRUE(disk.cfd_close());
}

TEST_P(Transfer, WrittenSectorsLandWhereTheGeometrySays) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  struct Run {
    DWORD first;
    WORD count;
  };
  const Run runs[] = {{0, 18}, {18, 18}, {53, 1}, {54, 3}, {2862, 18}, {1000, 8}};
  std::string expected(kDiskBytes, 'z');
  for (const Run& r : runs) {
    std::string data = patterned(r.count * 512u, r.first);
    const std::string written = data;
    ASSERT_TRUE(disk.cfd_writesectors(r.first, r.count, data.data())) << r.first;
    EXPECT_EQ(written, data) << "a sound disk reads back what was written";
    expected.replace(r.first * 512u, written.size(), written);
    std::string back(r.count * 512u, '\0');
    ASSERT_TRUE(disk.cfd_readsectors(r.first, r.count, back.data()));
    EXPECT_EQ(written, back);
  }
  ASSERT_TRUE(disk.cfd_close());
  EXPECT_TRUE(TempDir::read(imageA) == expected);
}

TEST_P(Transfer, LinearSectorsMapToCylinderHeadAndSector) {
  struct Case {
    DWORD n, cylinder;
    BYTE head, sector;
  };
  const Case cases[] = {{0, 0, 0, 1},  {17, 0, 0, 18}, {18, 0, 1, 1}, {35, 0, 1, 18},
                        {36, 1, 0, 1}, {53, 1, 0, 18}, {54, 1, 1, 1}, {2879, 79, 1, 18}};
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  for (const Case& c : cases) {
    DWORD cylinder = 999;
    BYTE sector = 99, head = 99;
    EXPECT_TRUE(disk.cfd_sectortochs(c.n, &cylinder, &sector, &head));
    EXPECT_EQ(c.cylinder, cylinder) << c.n;
    EXPECT_EQ(c.head, head) << c.n;
    EXPECT_EQ(c.sector, sector) << c.n;
  }
}

// ---- NT family: positioning, write, read-back --------------------------------

TEST_P(NtTransfer, AWriteIsPositionedWrittenPositionedAgainAndReadBack) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  std::string track = patterned(kTrackBytes, 9);
  calls.clear();
  ASSERT_TRUE(disk.cfd_writesectors(54, 18, track.data()));
  EXPECT_EQ((Strings{"SetFilePointer 27648", "WriteFile 9216", "SetFilePointer 27648", "ReadFile 9216"}), calls);
  calls.clear();
  ASSERT_TRUE(disk.cfd_readsectors(2879, 1, track.data()));
  EXPECT_EQ((Strings{"SetFilePointer 1474048", "ReadFile 512"}), calls);
}

// Each fault of the platform and the status it must leave.
TEST_P(NtTransfer, FaultsOfThePlatformTellWhatFailed) {
  struct Case {
    const char* name;
    bool write;
    std::function<void(LinuxSyscalls&, const LinuxSyscalls&)> inject;
    WORD status;
  };
  auto nth = [](int which, auto realCall, auto failure) {
    auto count = std::make_shared<int>(0);
    return [=](auto... args) { return ++*count == which ? failure(args...) : realCall(args...); };
  };
  const auto failLseek = [](int, off_t, int) -> off_t {
    errno = EIO;
    return -1;
  };
  const Case cases[] = {
      {"positioning fails", true,
       [&](LinuxSyscalls& s, const LinuxSyscalls& r) { s.lseek = nth(1, r.lseek, failLseek); }, CFD_SEEKFAILED},
      {"positioning for a read fails", false,
       [&](LinuxSyscalls& s, const LinuxSyscalls& r) { s.lseek = nth(1, r.lseek, failLseek); }, CFD_SEEKFAILED},
      {"positioning for the read-back fails", true,
       [&](LinuxSyscalls& s, const LinuxSyscalls& r) { s.lseek = nth(2, r.lseek, failLseek); }, CFD_SEEKFAILED},
      {"write fails", true,
       [&](LinuxSyscalls& s, const LinuxSyscalls&) {
         s.write = [](int, const void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       },
       CFD_WRITEFAILED},
      {"write stops short", true,
       [&](LinuxSyscalls& s, const LinuxSyscalls& r) {
         auto first = std::make_shared<bool>(true);
         s.write = [=](int fd, const void* b, size_t n) -> ssize_t {
           if (!*first) return 0;
           *first = false;
           return r.write(fd, b, n / 2);
         };
       },
       CFD_WRITEFAILED},
      {"read-back fails", true,
       [&](LinuxSyscalls& s, const LinuxSyscalls&) {
         s.read = [](int, void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       },
       CFD_READFAILED},
      {"read fails", false,
       [&](LinuxSyscalls& s, const LinuxSyscalls&) {
         s.read = [](int, void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       },
       CFD_READFAILED},
      {"read-back stops short", true,
       [&](LinuxSyscalls& s, const LinuxSyscalls& r) {
         s.read = [=](int fd, void* b, size_t n) -> ssize_t { return n > 512 ? r.read(fd, b, 512) : 0; };
       },
       CFD_READFAILED},
  };
  for (const Case& c : cases) {
    makeImages();
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(0));
    const LinuxSyscalls saved = linux_syscalls();
    c.inject(linux_syscalls(), saved);
    std::string data = patterned(kTrackBytes, 4);
    EXPECT_FALSE(disk.cfd_transfer(18, 18, data.data(), c.write)) << c.name;
    EXPECT_EQ(c.status, disk.status) << c.name;
    linux_syscalls() = saved;
    EXPECT_TRUE(disk.cfd_close());
  }
}

// Mended: sectors that read back different from what was written are a
// failed write, not a success.
TEST_P(NtTransfer, AReadBackThatDiffersFailsTheWrite) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  const LinuxSyscalls saved = linux_syscalls();
  linux_syscalls().read = [&](int fd, void* b, size_t n) -> ssize_t {
    const ssize_t got = saved.read(fd, b, n);
    if (got > 700) static_cast<char*>(b)[700] ^= 0x01;  // one bit the medium did not keep
    return got;
  };
  const std::string written = patterned(kTrackBytes, 6);
  std::string buffer = written;
  EXPECT_FALSE(disk.cfd_writesectors(36, 18, buffer.data()));
  EXPECT_EQ(CFD_READFAILED, disk.status);
  std::string readBack = written;
  readBack[700] ^= 0x01;
  EXPECT_EQ(readBack, buffer) << "the buffer holds what was read back";

  linux_syscalls() = saved;
  buffer = written;
  EXPECT_TRUE(disk.cfd_writesectors(36, 18, buffer.data()));
  EXPECT_EQ(CFD_OK, disk.status);
}

// ---- 9x family: absolute disk requests, verify, retries ----------------------

Vwin32Fault fault(DWORD controlCode, Vwin32Fault::Kind kind, WORD code, int count = 1, BYTE function = 0) {
  Vwin32Fault f;
  f.controlCode = controlCode;
  f.kind = kind;
  f.code = code;
  f.count = count;
  f.function = function;
  return f;
}

TEST_P(Win9xTransfer, RequestsCarryThePacketAndTheVerifyRegisters) {
  makeImages();
  for (BYTE drive : {BYTE{0}, BYTE{1}}) {
    vwin32_reset();
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(drive));
    struct Run {
      DWORD first;
      WORD count;
      DWORD ecx, edx;  // of the verify
    };
    const Run runs[] = {
        {53, 1, 0x0112, 0x0000}, {54, 18, 0x0101, 0x0100}, {2879, 1, 0x4F12, 0x0100}, {0, 18, 0x0001, 0}};
    for (const Run& r : runs) {
      std::string data = patterned(r.count * 512u, r.first);
      ASSERT_TRUE(disk.cfd_writesectors(r.first, r.count, data.data()));
      const Vwin32Request& write = vwin32_requests()[vwin32_requests().size() - 2];
      const Vwin32Request& verify = vwin32_requests().back();
      EXPECT_EQ(VWIN32_DIOC_DOS_INT26, write.controlCode);
      EXPECT_EQ(DWORD{drive}, write.in.reg_EAX);
      EXPECT_EQ(0xFFFFu, write.in.reg_ECX);
      ASSERT_TRUE(write.hasPacket);
      EXPECT_EQ(r.first, DWORD{write.packet.diStartSector});
      EXPECT_EQ(r.count, WORD{write.packet.diSectors});
      EXPECT_EQ(static_cast<void*>(data.data()), win32_pointer(write.packet.diBuffer));
      EXPECT_EQ(VWIN32_DIOC_DOS_INT13, verify.controlCode);
      EXPECT_EQ(0x0400u + r.count, verify.in.reg_EAX);
      EXPECT_EQ(r.ecx, verify.in.reg_ECX);
      EXPECT_EQ(r.edx + drive, verify.in.reg_EDX);
      EXPECT_EQ(0u, verify.in.reg_EBX);
    }
    std::string back(512, '\0');
    ASSERT_TRUE(disk.cfd_readsectors(53, 1, back.data()));
    EXPECT_EQ(VWIN32_DIOC_DOS_INT25, vwin32_requests().back().controlCode);
    EXPECT_EQ(patterned(512, 53), back);
  }
}

TEST_P(Win9xTransfer, RetryRule) {
  using K = Vwin32Fault::Kind;
  constexpr DWORD R = VWIN32_DIOC_DOS_INT25, W = VWIN32_DIOC_DOS_INT26, V = VWIN32_DIOC_DOS_INT13;
  struct Case {
    const char* name;
    bool write;
    std::vector<Vwin32Fault> faults;
    bool ok;
    WORD status;
    std::vector<DWORD> requests;  // control codes seen, in order
  };
  const Case cases[] = {
      {"read fails five times: the fifth code stands",
       false,
       {fault(R, K::kCarry, 0x0110), fault(R, K::kCarry, 0x0220), fault(R, K::kCarry, 0x0330),
        fault(R, K::kCarry, 0x0440), fault(R, K::kCarry, 0x8002)},
       false,
       0x8002,
       {R, R, R, R, R}},
      {"read succeeds at the fifth attempt", false, {fault(R, K::kCarry, 0x0004, 4)}, true, 0, {R, R, R, R, R}},
      {"DeviceIoControl fails five times",
       false,
       {fault(R, K::kDeviceIoControlFails, 0, 5)},
       false,
       128,
       {R, R, R, R, R}},
      {"a failed DeviceIoControl last counts whatever the block holds",
       false,
       {fault(R, K::kCarry, 0x0004, 4), fault(R, K::kDeviceIoControlFails, 0)},
       false,
       128,
       {R, R, R, R, R}},
      {"carry with no code still fails", false, {fault(R, K::kCarry, 0, 5)}, false, 0, {R, R, R, R, R}},
      {"write fails five times: no verify", true, {fault(W, K::kCarry, 0x0003, 5)}, false, 3, {W, W, W, W, W}},
      {"verify fails five times", true, {fault(V, K::kCarry, 0x0010, 5, 0x04)}, false, 0x10, {W, V, V, V, V, V}},
      {"the verify counts its own five attempts",
       true,
       {fault(W, K::kCarry, 0x0004, 4), fault(V, K::kCarry, 0x0010, 4, 0x04)},
       true,
       0,
       {W, W, W, W, W, V, V, V, V, V}},
  };
  makeImages();
  for (const Case& c : cases) {
    vwin32_reset();
    for (const Vwin32Fault& f : c.faults) vwin32_injectfault(f);
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(0));
    const std::size_t opened = vwin32_requests().size();
    std::string data = patterned(kTrackBytes, 2);
    const std::string before = data;
    EXPECT_EQ(c.ok, disk.cfd_transfer(18, 18, data.data(), c.write)) << c.name;
    EXPECT_EQ(c.status, disk.status) << c.name;
    std::vector<DWORD> seen;
    std::map<DWORD, DIOC_REGISTERS> firstOfKind;
    for (std::size_t i = opened; i < vwin32_requests().size(); ++i) {
      const Vwin32Request& r = vwin32_requests()[i];
      seen.push_back(r.controlCode);
      firstOfKind.emplace(r.controlCode, r.in);
      EXPECT_EQ(0, std::memcmp(&r.in, &firstOfKind[r.controlCode], sizeof r.in))
          << c.name << ": every attempt starts afresh";
      if (r.hasPacket) {
        EXPECT_EQ(18u, DWORD{r.packet.diStartSector});
        EXPECT_EQ(18, WORD{r.packet.diSectors});
      }
    }
    EXPECT_EQ(c.requests, seen) << c.name;
    EXPECT_TRUE(disk.cfd_close());
  }
}

TEST_P(Win9xTransfer, ASuccessfulReadEndsWithStatus0WhateverAhSays) {
  makeImages();
  vwin32_injectfault(fault(VWIN32_DIOC_DOS_INT25, Vwin32Fault::kNoCarry, 0x0011));
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  std::string sector(512, '\0');
  EXPECT_TRUE(disk.cfd_readsectors(0, 1, sector.data()));
  EXPECT_EQ(CFD_OK, disk.status);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Transfer, ::testing::Values(Family::kNt, Family::kWin9x), familyName);
INSTANTIATE_TEST_SUITE_P(Only, NtTransfer, ::testing::Values(Family::kNt), familyName);
INSTANTIATE_TEST_SUITE_P(Only, Win9xTransfer, ::testing::Values(Family::kWin9x), familyName);

}  // namespace
