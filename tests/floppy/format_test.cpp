// Track formatting, the 9x media type, the media check and the boot-sector test.
#include <cstring>

#include "tests/floppy/floppy_fixture.h"

namespace {

using Format = FloppyFamilies;
using NtFormat = FloppyFamilies;
using Win9xFormat = FloppyFamilies;
using Strings = std::vector<std::string>;

// The transfer heap, counted; or no heap at all.
struct CountedHeap {
  static CfdAllocator real;
  static int live, taken;
  static bool empty;
  static void* allocate(std::size_t size) {
    if (empty) return nullptr;
    void* block = real.allocate(size);
    if (block) ++live, ++taken;
    return block;
  }
  static void release(void* block) {
    --live;
    real.release(block);
  }
  CountedHeap() {
    live = taken = 0;
    empty = false;
    real = cfd_setallocator_for_testing({allocate, release});
  }
  ~CountedHeap() { cfd_setallocator_for_testing(real); }
};
CfdAllocator CountedHeap::real;
int CountedHeap::live, CountedHeap::taken;
bool CountedHeap::empty;

std::string bootSector() {
  std::string s(512, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 13 + 1);
  return withBootFields(s);
}

// ---- cfd_formattrack ---------------------------------------------------------

TEST_P(Format, FormatsJustTheTrackAsked) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  for (auto [cylinder, head] : {std::pair<BYTE, BYTE>{0, 0}, {40, 1}, {79, 1}}) {
    EXPECT_TRUE(disk.cfd_formattrack(cylinder, head));
    EXPECT_EQ(CFD_OK, disk.status);
  }
  ASSERT_TRUE(disk.cfd_close());
  const std::string image = TempDir::read(imageA);
  for (unsigned track = 0; track < 160; ++track) {
    const bool formatted = track == 0 || track == 81 || track == 159;
    EXPECT_EQ(std::string(kTrackBytes, formatted ? '\xF6' : 'z'), image.substr(track * kTrackBytes, kTrackBytes))
        << "track " << track;
  }
}

TEST_P(Format, CylinderOrHeadOutOfRangeFormatsNothing) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  calls.clear();
  const std::size_t before = vwin32_requests().size();
  for (auto [cylinder, head] : {std::pair<BYTE, BYTE>{80, 0}, {0, 2}, {255, 255}}) {
    EXPECT_FALSE(disk.cfd_formattrack(cylinder, head));
    EXPECT_EQ(CFD_BADARGUMENT, disk.status);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(before, vwin32_requests().size());
  ASSERT_TRUE(disk.cfd_close());
  EXPECT_EQ(std::string(kDiskBytes, 'z'), TempDir::read(imageA));
}

TEST_P(Format, TheAddressFieldBlockComesFirstAndIsAlwaysGivenBack) {
  makeImages();
  CountedHeap heap;
  CFloppyDisk disk;
  EXPECT_FALSE(disk.cfd_formattrack(0, 0));
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  CountedHeap::empty = true;
  EXPECT_FALSE(disk.cfd_formattrack(0, 0));
  EXPECT_EQ(CFD_NOBUFFER, disk.status) << "no block is told before not open";
  ASSERT_TRUE(disk.cfd_open(0));
  EXPECT_FALSE(disk.cfd_formattrack(0, 0));
  EXPECT_EQ(CFD_NOBUFFER, disk.status) << "both families take the block";
  CountedHeap::empty = false;
  EXPECT_FALSE(disk.cfd_formattrack(80, 0));
  EXPECT_TRUE(disk.cfd_formattrack(1, 0));
  EXPECT_EQ(3, CountedHeap::taken);
  EXPECT_EQ(0, CountedHeap::live);
}

TEST_P(NtFormat, BadTracksFailTheFormat) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  calls.clear();
  const LinuxSyscalls saved = linux_syscalls();
  linux_syscalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(disk.cfd_formattrack(3, 1));
  EXPECT_EQ(CFD_FORMATFAILED, disk.status);
  EXPECT_EQ((Strings{"DeviceIoControl 0x0007C02C"}), calls);
  linux_syscalls() = saved;
  EXPECT_TRUE(disk.cfd_formattrack(3, 1));
}

TEST_P(NtFormat, AUsbFloppyAnsweringFormatUnitWithAnErrorFailsTheFormat) {
  machine.env.clear();
  machine.addUsbDrive("sdb", 8, 16, "2880", "1", true).ufiFormatFails = true;
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  EXPECT_FALSE(disk.cfd_formattrack(0, 0));
  EXPECT_EQ(CFD_FORMATFAILED, disk.status);
}

// The floppy driver formats each track between FDFMTBEG and FDFMTEND, with the
// cylinder and head of the track; the disk creation job's order of calls,
// end to end on a floppy-driver device.
TEST_P(Format, AWholeDiskOnTheFloppyDriver) {
  machine.env.clear();
  FakeDrives::Device& fd0 = machine.addFloppyDriver("/dev/fd0", 0);
  FakeDrives::makeBlank(fd0);
  std::string image = patterned(kDiskBytes, 1);
  image.replace(0, 512, bootSector());
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  EXPECT_FALSE(disk.cfd_checkmedia());
  disk.cfd_prepareformat();
  for (BYTE cylinder = 0; cylinder < 80; ++cylinder) {
    std::string data = image.substr(cylinder * 2 * kTrackBytes, 2 * kTrackBytes);
    if (cylinder == 0) std::fill(data.begin(), data.begin() + 512, '\0');
    ASSERT_TRUE(disk.cfd_formattrack(cylinder, 0));
    ASSERT_TRUE(disk.cfd_formattrack(cylinder, 1));
    ASSERT_TRUE(disk.cfd_writesectors(cylinder * 36u, 18, &data[0]));
    ASSERT_TRUE(disk.cfd_writesectors(cylinder * 36u + 18, 18, &data[kTrackBytes]));
  }
  std::string boot = bootSector();
  ASSERT_TRUE(disk.cfd_writesectors(0, 1, boot.data()));
  EXPECT_TRUE(disk.cfd_checkmedia());
  ASSERT_TRUE(disk.cfd_close());

  EXPECT_TRUE(std::string(fd0.data.begin(), fd0.data.end()) == image);
  ASSERT_EQ(160u, machine.formatted.size());
  for (unsigned i = 0; i < 160; ++i) {
    EXPECT_EQ(0u, machine.formatted[i].device) << i;
    EXPECT_EQ(i / 2, machine.formatted[i].track) << i;
    EXPECT_EQ(i % 2, machine.formatted[i].head) << i;
  }
  std::vector<std::string> formatCalls;
  for (const std::string& call : machine.calls)
    if (call.compare(0, 8, "ioctl FD") == 0 && call != "ioctl FDFLUSH") formatCalls.push_back(call);
  std::vector<std::string> expected = {"ioctl FDGETPRM", "ioctl FDSETPRM"};
  for (int track = 0; track < 160; ++track)
    for (const char* call : {"ioctl FDFMTBEG", "ioctl FDFMTTRK", "ioctl FDFMTEND"}) expected.push_back(call);
  EXPECT_EQ(expected, formatCalls);
  EXPECT_EQ(1u, machine.geometriesSet.size());
}

TEST_P(Win9xFormat, FormatTrackRegistersAndAddressFields) {
  makeImages();
  for (BYTE drive : {BYTE{0}, BYTE{1}}) {
    vwin32_reset();
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(drive));
    for (auto [cylinder, head] : {std::pair<BYTE, BYTE>{0, 0}, {41, 1}, {79, 1}}) {
      ASSERT_TRUE(disk.cfd_formattrack(cylinder, head));
      const Vwin32Request& r = vwin32_requests().back();
      EXPECT_EQ(VWIN32_DIOC_DOS_INT13, r.controlCode);
      EXPECT_EQ(0x0512u, r.in.reg_EAX);
      EXPECT_EQ(cylinder * 256u, r.in.reg_ECX);
      EXPECT_EQ(head * 256u + drive, r.in.reg_EDX);
      ASSERT_EQ(72u, r.addressFields.size());
      for (unsigned s = 0; s < 18; ++s) {
        EXPECT_EQ(cylinder, r.addressFields[4 * s]);
        EXPECT_EQ(head, r.addressFields[4 * s + 1]);
        EXPECT_EQ(s + 1, r.addressFields[4 * s + 2]);
        EXPECT_EQ(2, r.addressFields[4 * s + 3]);
      }
    }
  }
}

TEST_P(Win9xFormat, FormatRetries) {
  using K = Vwin32Fault::Kind;
  struct Case {
    const char* name;
    std::vector<std::pair<K, WORD>> attempts;  // one fault per attempt
    bool ok;
    WORD status;
  };
  const Case cases[] = {
      {"five failures: the last code",
       {{K::kCarry, 0x01}, {K::kCarry, 0x02}, {K::kCarry, 0x03}, {K::kCarry, 0x04}, {K::kCarry, 0x80}},
       false,
       0x80},
      {"DeviceIoControl fails last",
       {{K::kCarry, 0x01}, {K::kCarry, 0x02}, {K::kCarry, 0x03}, {K::kCarry, 0x04}, {K::kDeviceIoControlFails, 0}},
       false,
       128},
      {"success at the third attempt", {{K::kCarry, 0x01}, {K::kDeviceIoControlFails, 0}}, true, 0},
      {"success with a code and no carry keeps the code", {{K::kNoCarry, 0x11}}, true, 0x11},
  };
  makeImages();
  for (const Case& c : cases) {
    vwin32_reset();
    for (auto [kind, code] : c.attempts) {
      Vwin32Fault f;
      f.controlCode = VWIN32_DIOC_DOS_INT13;
      f.function = 0x05;
      f.kind = kind;
      f.code = code;
      vwin32_injectfault(f);
    }
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(0));
    EXPECT_EQ(c.ok, disk.cfd_formattrack(2, 1)) << c.name;
    EXPECT_EQ(c.status, disk.status) << c.name;
    EXPECT_EQ(std::min<std::size_t>(5, c.attempts.size() + (c.ok && c.attempts.back().first != K::kNoCarry)),
              requests(VWIN32_DIOC_DOS_INT13).size())
        << c.name;
  }
}

// ---- cfd_prepareformat -------------------------------------------------------

TEST_P(NtFormat, PrepareIsTrueAtOnce) {
  makeImages();
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  EXPECT_FALSE(disk.cfd_formattrack(80, 0));
  calls.clear();
  EXPECT_TRUE(disk.cfd_prepareformat());
  EXPECT_EQ(CFD_BADARGUMENT, disk.status) << "status is left as it was";
  EXPECT_TRUE(calls.empty());
}

TEST_P(Win9xFormat, PrepareSetsTheMediaTypeInOneAttempt) {
  using K = Vwin32Fault::Kind;
  struct Case {
    const char* name;
    bool inject;
    K kind;
    WORD code;
    bool ok;
  };
  const Case cases[] = {
      {"media type set", false, K::kCarry, 0, true},
      {"AH says media type not found", true, K::kNoCarry, 0x0C, false},
      {"carry alone is not consulted", true, K::kCarry, 0x00, true},
      {"DeviceIoControl fails", true, K::kDeviceIoControlFails, 0, false},
      {"a code above AH is no failure", true, K::kNoCarry, 0x0100, true},
  };
  makeImages();
  for (const Case& c : cases) {
    vwin32_reset();
    if (c.inject) {
      Vwin32Fault f;
      f.controlCode = VWIN32_DIOC_DOS_INT13;
      f.function = 0x18;
      f.kind = c.kind;
      f.code = c.code;
      f.count = 5;
      vwin32_injectfault(f);
    }
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(1));
    disk.status = 777;
    EXPECT_EQ(c.ok, disk.cfd_prepareformat()) << c.name;
    EXPECT_EQ(c.ok ? 777 : CFD_FORMATFAILED, disk.status) << c.name;
    const auto sent = requests(VWIN32_DIOC_DOS_INT13);
    ASSERT_EQ(1u, sent.size()) << c.name;
    EXPECT_EQ(0x1800u, sent[0].in.reg_EAX);
    EXPECT_EQ(0x4F12u, sent[0].in.reg_ECX);
    EXPECT_EQ(1u, sent[0].in.reg_EDX);
  }
}

// ---- cfd_checkmedia and cfd_checkbootsector ----------------------------------

TEST_P(Format, CheckMediaReadsSector0) {
  makeImages();
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool ok;
  };
  const Case cases[] = {
      {"1.44 MB boot sector", [](std::string&) {}, true},
      {"15 sectors a track", [](std::string& s) { s[0x18] = 15; }, false},
      {"blank disk", [](std::string& s) { s.assign(512, '\0'); }, false},
      {"formatted, never written", [](std::string& s) { s.assign(512, '\xF6'); }, false},
  };
  for (const Case& c : cases) {
    std::string image(kDiskBytes, 'z');
    std::string boot = bootSector();
    c.change(boot);
    image.replace(0, 512, boot);
    dir.write("a.img", image);
    CountedHeap heap;
    CFloppyDisk disk;
    ASSERT_TRUE(disk.cfd_open(0));
    EXPECT_EQ(c.ok, disk.cfd_checkmedia()) << c.name;
    EXPECT_EQ(c.ok ? CFD_OK : CFD_NOTBOOTSECTOR, disk.status) << c.name;
    EXPECT_EQ(0, CountedHeap::live) << c.name;
  }
}

TEST_P(Format, AnUnreadableSector0GivesTheReadsStatus) {
  std::string image(kDiskBytes, 'z');
  image.replace(0, 512, bootSector());
  dir.write("a.img", image);
  CountedHeap heap;
  CFloppyDisk disk;
  ASSERT_TRUE(disk.cfd_open(0));
  WORD expected;
  if (nt()) {
    linux_syscalls().read = [](int, void*, size_t) -> ssize_t {
      errno = EIO;
      return -1;
    };
    expected = CFD_READFAILED;
  } else {
    Vwin32Fault f;
    f.controlCode = VWIN32_DIOC_DOS_INT25;
    f.code = 0x8002;
    f.count = 5;
    vwin32_injectfault(f);
    expected = 0x8002;
  }
  EXPECT_FALSE(disk.cfd_checkmedia());
  EXPECT_EQ(expected, disk.status);
  EXPECT_EQ(0, CountedHeap::live);
}

TEST_P(Format, CheckMediaTakesItsBlockFirst) {
  CountedHeap heap;
  CFloppyDisk disk;
  EXPECT_FALSE(disk.cfd_checkmedia());
  EXPECT_EQ(CFD_NOTOPEN, disk.status);
  CountedHeap::empty = true;
  EXPECT_FALSE(disk.cfd_checkmedia());
  EXPECT_EQ(CFD_NOBUFFER, disk.status);
  EXPECT_EQ(0, CountedHeap::live);
}

TEST(BootSector, EveryTestedFieldMustMatchAndNothingElseMatters) {
  struct Case {
    const char* name;
    std::size_t at;
    char value;
  };
  const Case wrong[] = {
      {"bytes per sector", 0x0C, 0x04},
      {"total sectors", 0x13, 0x41},
      {"media descriptor", 0x15, '\xF9'},
      {"sectors per track", 0x18, 15},
      {"heads", 0x1A, 1},
      {"heads high byte", 0x1B, 1},
      {"signature 55", 510, 0x54},
      {"signature AA", 511, '\xAB'},
  };
  CFloppyDisk disk;
  for (const Case& c : wrong) {
    std::string s = bootSector();
    s[c.at] = c.value;
    disk.status = 0;
    EXPECT_FALSE(disk.cfd_checkbootsector(reinterpret_cast<const BYTE*>(s.data()))) << c.name;
    EXPECT_EQ(CFD_NOTBOOTSECTOR, disk.status) << c.name;
  }
  const std::size_t tested[] = {0x0B, 0x0C, 0x13, 0x14, 0x15, 0x18, 0x19, 0x1A, 0x1B, 510, 511};
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::string s = bootSector();
    const std::string good = s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 97 + seed * 31) ^ (seed << 3));
    for (std::size_t i : tested) s[i] = good[i];
    disk.status = 42;
    EXPECT_TRUE(disk.cfd_checkbootsector(reinterpret_cast<const BYTE*>(s.data()))) << seed;
    EXPECT_EQ(42, disk.status) << "a pass leaves status alone";
  }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Format, ::testing::Values(Family::kNt, Family::kWin9x), familyName);
INSTANTIATE_TEST_SUITE_P(Only, NtFormat, ::testing::Values(Family::kNt), familyName);
INSTANTIATE_TEST_SUITE_P(Only, Win9xFormat, ::testing::Values(Family::kWin9x), familyName);

}  // namespace
