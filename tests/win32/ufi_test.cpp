// A USB floppy drive of the UFI command set: how its answers are read (sense
// data, UNIT ATTENTION, the residual count) and that a read-back reaches the
// medium rather than the drive's track buffer.
#include "platform/linux/ufi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/medium.h"
#include "platform/win32/kernel.h"
#include "platform/win32/lastcause.h"
#include "tests/common/fake_drives.h"

namespace {

constexpr std::size_t kTrack = 9216;

std::vector<BYTE> fixedSense(BYTE key, BYTE asc, BYTE ascq) {
  std::vector<BYTE> s(18);
  s[0] = 0x70;
  s[2] = key;
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

TEST(UfiSense, KeyAscAndBlockAreReadInBothFormats) {
  std::vector<BYTE> withBlock = fixedSense(0x3, 0x11, 0x00);
  withBlock[0] |= 0x80;  // information field valid: block 450
  withBlock[5] = 0x01;
  withBlock[6] = 0xC2;
  std::vector<BYTE> shortList = fixedSense(0x6, 0x28, 0x00);
  shortList[7] = 4;  // the drive filled in nothing after byte 11
  const std::vector<BYTE> descriptor = {0x72, 0x07, 0x27, 0x00, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<BYTE> sense;
    bool valid;
    BYTE key, asc, ascq;
    bool hasInformation;
    std::uint32_t information;
  } cases[] = {
      {"fixed", fixedSense(0x2, 0x3A, 0x00), true, 0x2, 0x3A, 0x00, false, 0},
      {"fixed, deferred", {0x71, 0, 0x3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x31, 0x01}, true, 0x3, 0x31, 0x01, false, 0},
      {"fixed with the failing block", withBlock, true, 0x3, 0x11, 0x00, true, 450},
      {"ASC beyond the additional length", shortList, true, 0x6, 0, 0, false, 0},
      {"descriptor", descriptor, true, 0x7, 0x27, 0x00, false, 0},
      {"cut before the key", {0x70, 0}, false, 0, 0, 0, false, 0},
      {"none", {}, false, 0, 0, 0, false, 0},
      {"unknown response code", {0x7F, 0, 0x3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0}, false, 0, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    const UfiSense s = ufi_parsesense(c.sense.data(), c.sense.size());
    EXPECT_EQ(c.valid, s.valid) << c.name;
    EXPECT_EQ(c.key, s.key) << c.name;
    EXPECT_EQ(c.asc, s.asc) << c.name;
    EXPECT_EQ(c.ascq, s.ascq) << c.name;
    EXPECT_EQ(c.hasInformation, s.hasInformation) << c.name;
    EXPECT_EQ(c.information, s.information) << c.name;
  }
}

TEST(UfiSense, EachCauseGetsAnErrnoAndWords) {
  const auto sense = [](BYTE key, BYTE asc, BYTE ascq) {
    UfiSense s;
    s.valid = true;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    return s;
  };
  UfiSense atBlock = sense(0x3, 0x11, 0x00);
  atBlock.hasInformation = true;
  atBlock.information = 12 * 36 + 18 + 5;  // cylinder 12, head 1
  UfiSense pastTheDisk = atBlock;
  pastTheDisk.information = 99999;  // not a block of the disk: the command's own block counts
  struct Case {
    UfiSense sense;
    std::uint32_t block;
    int error;
    const char* cause;
  } cases[] = {
      {sense(0x7, 0x27, 0x00), 0, EROFS, "the disk is write-protected"},
      {sense(0x2, 0x3A, 0x00), 0, ENOMEDIUM, "no disk in the drive"},
      {sense(0x3, 0x31, 0x01), 2 * 36, EIO, "medium error at cylinder 2, head 0"},
      {atBlock, 0, EIO, "medium error at cylinder 12, head 1"},
      {pastTheDisk, 79 * 36 + 18, EIO, "medium error at cylinder 79, head 1"},
      {sense(0x6, 0x28, 0x00), 0, EIO, "the disk was changed"},
      {sense(0x6, 0x29, 0x00), 0, EIO, "the drive was reset"},
      {sense(0x2, 0x04, 0x01), 0, EBUSY, "the drive is not ready (sense 2/04/01)"},
      {sense(0x3, 0x30, 0x00), 0, EMEDIUMTYPE, "the drive cannot use this disk"},
      {sense(0x4, 0x40, 0x80), 0, EIO, "hardware error in the drive (sense 4/40/80)"},
      {sense(0x5, 0x20, 0x00), 0, EINVAL, "the drive refused the command (sense 5/20/00)"},
      {sense(0xB, 0x4E, 0x00), 0, EIO, "the drive reported an error (sense B/4E/00)"},
      {sense(0x0, 0x00, 0x00), 0, 0, ""},
      {sense(0x1, 0x17, 0x01), 0, 0, ""},  // recovered: no failure
      {UfiSense{}, 0, EIO, "the drive reported an error without saying which"},
  };
  for (const Case& c : cases) {
    const UfiResult r = ufi_sensecause(c.sense, c.block);
    EXPECT_EQ(c.error, r.error) << c.cause;
    EXPECT_EQ(c.cause, r.cause);
  }
}

// The drive through the medium layer, on the fake machine's UFI drive.
class UfiDrive : public ::testing::Test {
 protected:
  FakeDrives machine;
  FakeDrives::Device& sdb = machine.addUsbDrive("sdb", 8, 16, "2880", "1", true);

  std::unique_ptr<Medium> open() {
    int error = 0;
    std::unique_ptr<Medium> m = Medium::open(DrivePath{"/dev/sdb", false}, true, &error);
    EXPECT_EQ(0, error);
    return m;
  }
  std::size_t formatUnits() const {
    std::size_t n = 0;
    for (const FakeDrives::UfiCommand& c : sdb.ufiCommands) n += c.command[0] == 0x04;
    return n;
  }
};

TEST_F(UfiDrive, AFormatAfterADiskChangeIsSentOnceMore) {
  FakeDrives::makeBlank(sdb);
  std::unique_ptr<Medium> medium = open();
  ASSERT_TRUE(medium);
  std::vector<WORD> bad;

  sdb.ufiUnitAttentions = 1;
  EXPECT_EQ(0, medium->formatTracks(0, 0, 0, 0, &bad));
  EXPECT_EQ(2u, formatUnits()) << "reported once, then the command again";
  EXPECT_EQ(18u, sdb.trackFormat[0]);

  // A drive that keeps reporting it is not believed to have formatted (on
  // a disk the job has not begun on yet).
  medium.reset();
  const std::unique_ptr<Medium> again = open();
  ASSERT_TRUE(again);
  sdb.ufiUnitAttentions = 5;
  EXPECT_EQ(EIO, again->formatTracks(0, 0, 1, 1, &bad));
  EXPECT_EQ("the disk was changed", again->cause());
  EXPECT_EQ(4u, formatUnits()) << "one more try only";
  EXPECT_EQ(0u, sdb.trackFormat[1]);
}

// A disk swapped once the job has begun on the disk is another disk: the
// next command fails with the change as its cause, and nothing more of the
// job goes to the new disk (so cylinders never end up on two disks). A
// reset of the drive is still taken in stride.
TEST_F(UfiDrive, ADiskChangedAfterTheJobBeganFailsTheCommand) {
  FakeDrives::makeBlank(sdb);
  struct Case {
    const char* name;
    unsigned char asc;
    bool fails;
  } cases[] = {{"medium may have changed", 0x28, true}, {"power on or reset", 0x29, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrives::makeBlank(sdb);
    sdb.ufiCommands.clear();
    const std::unique_ptr<Medium> medium = open();
    ASSERT_TRUE(medium);
    std::vector<WORD> bad;
    ASSERT_EQ(0, medium->formatTracks(0, 0, 0, 1, &bad));  // cylinder 0 of the job, on the first disk

    FakeDrives::makeBlank(sdb);  // another blank disk is put in: the drive reports it once
    sdb.ufiUnitAttentions = 1;
    sdb.ufiAttentionAsc = c.asc;
    EXPECT_EQ(c.fails ? EIO : 0, medium->formatTracks(1, 1, 0, 0, &bad));
    EXPECT_EQ(c.fails ? "the disk was changed" : "", medium->cause());
    EXPECT_EQ(c.fails ? 3u : 4u, formatUnits()) << "not sent again to the new disk";
    EXPECT_EQ(c.fails ? 0u : 18u, sdb.trackFormat[2]);

    // The read-back of a write fails the same way.
    sdb.trackFormat.assign(160, 18);
    const std::string track(kTrack, 'w');
    std::size_t done = 0;
    ASSERT_EQ(0, medium->seek(2 * kTrack));
    ASSERT_EQ(0, medium->write(track.data(), kTrack, &done));
    sdb.ufiUnitAttentions = 1;
    std::string back(kTrack, '\0');
    ASSERT_EQ(0, medium->seek(2 * kTrack));
    EXPECT_EQ(c.fails ? EIO : 0, medium->read(&back[0], kTrack, &done));
    EXPECT_EQ(c.fails ? "the disk was changed" : "", medium->cause());
  }
  sdb.ufiAttentionAsc = 0x28;

  // Reading only (a verify), the disk is the job's once it has been read.
  sdb.trackFormat.assign(160, 18);
  int error = 0;
  const std::unique_ptr<Medium> reader = Medium::open(DrivePath{"/dev/sdb", false}, false, &error);
  ASSERT_TRUE(reader);
  std::string back(kTrack, '\0');
  std::size_t done = 0;
  sdb.ufiUnitAttentions = 1;
  EXPECT_EQ(0, reader->read(&back[0], kTrack, &done)) << "a disk put in before the first read is the one read";
  sdb.ufiUnitAttentions = 1;
  EXPECT_EQ(EIO, reader->read(&back[0], kTrack, &done));
  EXPECT_EQ("the disk was changed", reader->cause());
}

TEST_F(UfiDrive, AFailedFormatSaysWhyAndWhere) {
  struct Case {
    const char* name;
    void (*fault)(FakeDrives::Device&);
    int error;
    const char* cause;
  } cases[] = {
      {"write-protected", [](FakeDrives::Device& d) { d.writeProtected = true; }, EROFS, "the disk is write-protected"},
      {"bad track", [](FakeDrives::Device& d) { d.badTracks = {12 * 2 + 1}; }, EIO,
       "medium error at cylinder 12, head 1"},
      {"no disk", [](FakeDrives::Device& d) { d.noDisk = true; }, ENOMEDIUM, "no disk in the drive"},
  };
  for (const Case& c : cases) {
    FakeDrives::makeBlank(sdb);
    sdb.writeProtected = sdb.noDisk = false;
    sdb.badTracks.clear();
    const std::unique_ptr<Medium> medium = open();
    ASSERT_TRUE(medium) << c.name;
    c.fault(sdb);
    std::vector<WORD> bad;
    EXPECT_EQ(c.error, medium->formatTracks(12, 12, 0, 1, &bad)) << c.name;
    EXPECT_EQ(c.cause, medium->cause()) << c.name;
    EXPECT_TRUE(bad.empty()) << c.name;
  }
}

// The drive keeps the track it last moved: a read without FUA would be
// answered from there, with what was sent, even where the disk kept
// nothing of it.
TEST_F(UfiDrive, AReadBackReachesTheMediumNotTheTrackBuffer) {
  sdb.ufiTrackBuffer = true;
  sdb.weakSectors = {3 * 18 + 4};  // track 3: sector 5 does not take what is written
  const std::unique_ptr<Medium> medium = open();
  ASSERT_TRUE(medium);
  const std::string written(kTrack, 'w');
  std::size_t done = 0;
  ASSERT_EQ(0, medium->seek(3 * kTrack));
  ASSERT_EQ(0, medium->write(written.data(), kTrack, &done));
  ASSERT_EQ(3, sdb.bufferedTrack) << "the fake drive buffers the written track";

  std::string back(kTrack, '\0');
  ASSERT_EQ(0, medium->seek(3 * kTrack));
  ASSERT_EQ(0, medium->read(&back[0], kTrack, &done));
  EXPECT_EQ(kTrack, done);
  EXPECT_NE(written, back) << "the bad sector shows";
  EXPECT_EQ(std::string(512, '\0'), back.substr(4 * 512, 512));
  ASSERT_FALSE(sdb.ufiCommands.empty());
  const std::vector<unsigned char>& read = sdb.ufiCommands.back().command;
  ASSERT_EQ(10u, read.size());
  EXPECT_EQ(0x28, read[0]);
  EXPECT_EQ(0x08, read[1] & 0x08) << "FUA";
  EXPECT_EQ(54, read[5]);
  EXPECT_EQ(18, read[8]);
}

// The kernel sends the last 8 blocks of a USB disk one at a time; the
// read-back does the same there, and in one command elsewhere.
TEST_F(UfiDrive, ReadsOneCommandPerTrackAndTheLastBlocksOneByOne) {
  const std::unique_ptr<Medium> medium = open();
  ASSERT_TRUE(medium);
  std::string back(kTrack, '\0');
  std::size_t done = 0;
  ASSERT_EQ(0, medium->seek(159 * kTrack));
  ASSERT_EQ(0, medium->read(&back[0], kTrack, &done));
  std::vector<std::pair<unsigned, unsigned>> reads;  // first block, count
  for (const FakeDrives::UfiCommand& c : sdb.ufiCommands)
    if (c.command[0] == 0x28) reads.emplace_back(c.command[4] << 8 | c.command[5], c.command[7] << 8 | c.command[8]);
  std::vector<std::pair<unsigned, unsigned>> want = {{2862, 10}};
  for (unsigned b = 2872; b < 2880; ++b) want.emplace_back(b, 1);
  EXPECT_EQ(want, reads);
  EXPECT_EQ(kTrack, done);
}

TEST_F(UfiDrive, AShortTransferOrAnUnreadableTrackFailsTheRead) {
  const std::unique_ptr<Medium> medium = open();
  ASSERT_TRUE(medium);
  std::string back(kTrack, '\0');
  std::size_t done = 0;

  sdb.ufiShortBy = 512;
  EXPECT_EQ(EIO, medium->read(&back[0], kTrack, &done));
  EXPECT_EQ("the drive moved 8704 of 9216 bytes", medium->cause());
  EXPECT_EQ(0u, done);

  sdb.ufiShortBy = 0;
  sdb.trackFormat[5] = 0;  // cylinder 2, head 1: never formatted
  ASSERT_EQ(0, medium->seek(5 * kTrack));
  EXPECT_EQ(EIO, medium->read(&back[0], kTrack, &done));
  EXPECT_EQ("medium error at cylinder 2, head 1", medium->cause());
}

// A write that fails because the drive went away names that as the cause:
// the kernel has taken the disk out of sysfs, or the pass-through says the
// device is gone.
TEST_F(UfiDrive, AWriteToADriveThatWasUnpluggedSaysSo) {
  const std::unique_ptr<Medium> medium = open();
  ASSERT_TRUE(medium);
  std::size_t done = 0;
  const std::string track(kTrack, 'w');
  sdb.ufiGone = true;
  EXPECT_EQ(ENODEV, medium->write(track.data(), kTrack, &done));
  EXPECT_EQ("the drive was disconnected", medium->cause());

  const std::string sysfsSize = machine.files["/sys/dev/block/8:16/size"];
  machine.files.erase("/sys/dev/block/8:16/size");
  sdb.ufiGone = false;
  sdb.trackFormat[0] = 0;  // the write fails for another reason; sysfs tells
  EXPECT_EQ(ENODEV, medium->write(track.data(), kTrack, &done));
  EXPECT_EQ("the drive was disconnected", medium->cause());
  machine.files["/sys/dev/block/8:16/size"] = sysfsSize;
  sdb.trackFormat[0] = 18;
  EXPECT_EQ(0, medium->write(track.data(), kTrack, &done));
  EXPECT_EQ("", medium->cause()) << "a cause belongs to its own failure";
}

// Through the volume "\\.\A:", the drive's words are the cause a caller
// is told, with the device.
TEST_F(UfiDrive, TheDrivesWordsAreTheCauseOfAFailedRequest) {
  FakeDrives::makeBlank(sdb);
  const HANDLE h = CreateFileA("\\\\.\\A:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  sdb.badTracks = {12 * 2 + 1};
  FORMAT_EX_PARAMETERS_18 p{};
  p.MediaType = F3_1Pt44_512;
  p.StartCylinderNumber = p.EndCylinderNumber = 12;
  p.StartHeadNumber = p.EndHeadNumber = 1;
  p.FormatGapLength = 0x6C;
  p.SectorsPerTrack = 18;
  for (WORD i = 0; i < 18; ++i) p.SectorNumber[i] = static_cast<WORD>(i + 1);
  WORD bad[512] = {};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_DISK_FORMAT_TRACKS_EX, &p, sizeof p, bad, sizeof bad, &returned, nullptr));
  EXPECT_EQ("medium error at cylinder 12, head 1 (/dev/sdb)", win32_lastcause());

  std::string sector(512, '\0');
  DWORD moved = 0;
  EXPECT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  EXPECT_FALSE(ReadFile(h, &sector[0], 512, &moved, nullptr));
  EXPECT_EQ("medium error at cylinder 0, head 0 (/dev/sdb)", win32_lastcause());
  CloseHandle(h);
}

}  // namespace
