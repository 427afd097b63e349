// The disk job on its own: a fake target that behaves like a 1.44 MB medium
// (sectors in memory, runs within one track, failures where the test puts
// them) and a fake image source.
#include "app/job/disk_job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/crc.h"

namespace {
constexpr std::uint32_t kSectors = 2880;
constexpr std::uint32_t kSectorBytes = 512;

// Sector n of the test image: its bytes tell its number; sector 0 is a boot
// sector of a 1.44 MB disk.
std::vector<std::uint8_t> testImage() {
  std::vector<std::uint8_t> image(kDiskImageBytes);
  for (std::uint32_t n = 0; n < kSectors; ++n)
    for (std::uint32_t i = 0; i < kSectorBytes; ++i)
      image[n * kSectorBytes + i] = static_cast<std::uint8_t>((n * 7 + i) ^ (n >> 8));
  image[510] = 0x55, image[511] = 0xAA;
  return image;
}

std::uint32_t crcOf(const std::vector<std::uint8_t>& image) {
  std::uint32_t crc;
  crc_begin(crc);
  crc_update(image.data(), static_cast<std::uint32_t>(image.size()), crc);
  crc_end(crc);
  return crc;
}

class FakeSource : public ImageSource {
 public:
  explicit FakeSource(const std::vector<std::uint8_t>& image) : image_(image), crc_(crcOf(image)) {}
  SourceStatus open() override { return openStatus; }
  SourceStatus load() override { return loadStatus; }
  bool decodeCylinder(std::uint32_t c, std::uint8_t* cylinder, std::uint8_t* block) override {
    decoded.push_back(c);
    if (static_cast<int>(c) == failDecodeAt) return false;
    if (block) std::memset(block, 0xEE, kDiskMaxRecordBytes);  // the staging buffer is the source's to use
    std::memcpy(cylinder, image_.data() + std::size_t(c) * kDiskCylinderBytes, kDiskCylinderBytes);
    return true;
  }
  std::uint32_t storedCrc() const override { return crc_ ^ crcDelta; }
  void close() override { ++closes; }

  SourceStatus openStatus = SourceStatus::kOk, loadStatus = SourceStatus::kOk;
  int failDecodeAt = -1;
  std::uint32_t crcDelta = 0;
  std::vector<std::uint32_t> decoded;
  int closes = 0;

 private:
  std::vector<std::uint8_t> image_;
  std::uint32_t crc_;
};

// A 1.44 MB medium in memory. Like the real one, a run stays within one
// track, and a write is read back.
class FakeTarget : public DiskTarget {
 public:
  explicit FakeTarget(std::vector<std::uint8_t> disk) : disk(std::move(disk)) {}
  bool open() override { return opened = openError == 0 ? true : (error_ = openError, false); }
  bool openForReading() override {
    readOnly = true;
    return open();
  }
  void close() override {
    opened = false;
    ++closes;
  }
  bool checkMedia() override { return disk[510] == 0x55 && disk[511] == 0xAA; }
  bool prepareFormat() override { return true; }
  bool formatTrack(std::uint32_t cylinder, std::uint32_t head) override {
    EXPECT_TRUE(opened);
    const std::uint32_t track = cylinder * 2 + head;
    if (track == failFormatTrack) return (error_ = EIO, false);
    std::memset(disk.data() + track * kDiskTrackBytes, 0xF6, kDiskTrackBytes);
    formatted.insert(track);
    return true;
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) override {
    EXPECT_TRUE(opened && !readOnly);
    EXPECT_TRUE(first % 18 + count <= 18) << first;
    writes.push_back(first);
    if (first == failWriteSector) return (error_ = writeError, false);
    std::memcpy(disk.data() + first * kSectorBytes, buffer, count * kSectorBytes);
    return true;
  }
  bool readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) override {
    EXPECT_TRUE(opened);
    EXPECT_TRUE(first % 18 + count <= 18) << first;
    reads.push_back({first, count});
    for (std::uint32_t n = first; n < first + count; ++n)
      if (unreadable.count(n)) return (error_ = EIO, false);
    std::memcpy(buffer, disk.data() + first * kSectorBytes, count * kSectorBytes);
    return true;
  }
  int lastError() const override { return error_; }
  std::string name() const override { return "/tmp/fake.img"; }

  std::vector<std::uint8_t> disk;
  bool opened = false, readOnly = false;
  int closes = 0;
  int openError = 0, writeError = EIO;
  std::uint32_t failFormatTrack = ~0u, failWriteSector = ~0u;
  std::set<std::uint32_t> unreadable;
  std::set<std::uint32_t> formatted;
  std::vector<std::uint32_t> writes;
  struct Read {
    std::uint32_t first, count;
  };
  std::vector<Read> reads;

 private:
  int error_ = 0;
};

// Records what the job shows and stops or formats when told.
class Recorder : public JobObserver {
 public:
  void progress(std::uint32_t c) override { progressed.push_back(c); }
  void pump(PumpPoint point, std::uint32_t c) override {
    pumps.push_back({point, c});
    if (stopAt && stopAt(point, c)) stop = true;
  }
  bool stopRequested() override { return stop; }
  bool formatWanted() override { return format; }
  void forceFormat() override { format = forced = true; }
  void formatting() override { ++formattingSaid; }
  void failed(const JobResult& result) override { failures.push_back(result); }

  struct Pump {
    PumpPoint point;
    std::uint32_t cylinder;
  };
  std::vector<Pump> pumps;
  std::vector<std::uint32_t> progressed;
  std::vector<JobResult> failures;
  std::function<bool(PumpPoint, std::uint32_t)> stopAt;
  bool stop = false, format = false, forced = false;
  int formattingSaid = 0;
};

std::vector<std::uint8_t> formattedDisk() {
  std::vector<std::uint8_t> disk(kDiskImageBytes, 0xF6);
  disk[510] = 0x55, disk[511] = 0xAA;
  return disk;
}

class Job : public ::testing::Test {
 public:
  Job() : image(testImage()), source(image), target(formattedDisk()) {}
  JobResult write() { return DiskJob(target, source, observer).write(); }
  JobResult verify() { return DiskJob(target, source, observer).verify(); }
  std::vector<std::uint8_t> sectorOf(const std::vector<std::uint8_t>& bytes, std::uint32_t n) const {
    return {bytes.begin() + n * kSectorBytes, bytes.begin() + (n + 1) * kSectorBytes};
  }

  std::vector<std::uint8_t> image;
  FakeSource source;
  FakeTarget target;
  Recorder observer;
};
}  // namespace

TEST_F(Job, WritesEveryCylinderThenTheBootSectorAfterTheCrcMatched) {
  const JobResult result = write();
  EXPECT_EQ(result.outcome, JobResult::Outcome::kWritten);
  EXPECT_TRUE(result.succeeded());
  EXPECT_FALSE(result.lateStop);
  EXPECT_TRUE(target.disk == image);
  // Two tracks a cylinder, in order, and sector 0 alone at the end.
  ASSERT_EQ(target.writes.size(), 161u);
  for (std::uint32_t t = 0; t < 160; ++t) EXPECT_EQ(target.writes[t], t * 18);
  EXPECT_EQ(target.writes.back(), 0u);
  EXPECT_TRUE(target.formatted.empty());  // a formatted disk is not formatted again
  // The named pumps: four a cylinder, then one when the disk is complete.
  ASSERT_EQ(observer.pumps.size(), 4u * 80 + 1);
  const PumpPoint order[] = {PumpPoint::kProgress, PumpPoint::kDecoded, PumpPoint::kFormatted,
                             PumpPoint::kBetweenTracks};
  for (std::uint32_t i = 0; i < 320; ++i) {
    EXPECT_EQ(observer.pumps[i].point, order[i % 4]) << i;
    EXPECT_EQ(observer.pumps[i].cylinder, i / 4) << i;
  }
  EXPECT_EQ(observer.pumps.back().point, PumpPoint::kCompleted);
  std::vector<std::uint32_t> progressed;
  for (std::uint32_t c = 0; c <= 80; ++c) progressed.push_back(c);
  EXPECT_EQ(observer.progressed, progressed);
  EXPECT_TRUE(observer.failures.empty());
  EXPECT_EQ(source.closes, 1);
  EXPECT_EQ(target.closes, 1);
}

TEST_F(Job, ADiskWithoutBootSectorIsFormattedTrackByTrackBeforeEachWrite) {
  target.disk.assign(kDiskImageBytes, 0);
  EXPECT_EQ(write().outcome, JobResult::Outcome::kWritten);
  EXPECT_TRUE(observer.forced);
  EXPECT_EQ(observer.formattingSaid, 1);
  EXPECT_EQ(target.formatted.size(), 160u);
  EXPECT_TRUE(target.disk == image);
}

TEST_F(Job, EveryFailureEndsTheJobWithItsPlaceAndCauseAndTheDiskBootsNever) {
  struct Case {
    const char* what;
    std::function<void(Job&)> arrange;
    JobResult::Failure failure;
    std::uint32_t cylinder, head;
    const char* cause;     // "" when there is none
    int cylindersWritten;  // whole cylinders on the disk afterwards
  } cases[] = {
      {"the target does not open", [](Job& j) { j.target.openError = EACCES; }, JobResult::Failure::kOpen, 0, 0,
       "permission denied (/tmp/fake.img).", 0},
      {"no archive", [](Job& j) { j.source.openStatus = SourceStatus::kCorrupted; }, JobResult::Failure::kCorrupted, 0,
       0, "", 0},
      {"no memory for the member", [](Job& j) { j.source.openStatus = SourceStatus::kNoMemory; },
       JobResult::Failure::kNoMemory, 0, 0, "", 0},
      {"a damaged stream", [](Job& j) { j.source.loadStatus = SourceStatus::kCorrupted; },
       JobResult::Failure::kCorrupted, 0, 0, "", 0},
      {"cylinder 12 does not decode", [](Job& j) { j.source.failDecodeAt = 12; }, JobResult::Failure::kDecode, 12, 0,
       "", 12},
      {"head 1 of cylinder 7 does not format",
       [](Job& j) {
         j.observer.format = true;
         j.target.failFormatTrack = 7 * 2 + 1;
       },
       JobResult::Failure::kFormat, 7, 1, "Cylinder 7, head 1: input/output error (/tmp/fake.img).", 7},
      {"head 0 of cylinder 41 is full",
       [](Job& j) {
         j.target.failWriteSector = 41 * 36;
         j.target.writeError = ENOSPC;
       },
       JobResult::Failure::kWrite, 41, 0, "Cylinder 41, head 0: no space left on device (/tmp/fake.img).", 41},
      {"head 1 of cylinder 79 reads back other bytes",
       [](Job& j) {
         j.target.failWriteSector = 79 * 36 + 18;
         j.target.writeError = 0;
       },
       JobResult::Failure::kWrite, 79, 1,
       "Cylinder 79, head 1: the sectors read back differ from those written (/tmp/fake.img).", 79},
      {"a wrong CRC", [](Job& j) { j.source.crcDelta = 1; }, JobResult::Failure::kCrc, 0, 0, "", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job& j = *this;
    j.target = FakeTarget(formattedDisk());
    j.source = FakeSource(image);
    j.observer = Recorder();
    c.arrange(j);
    const JobResult result = write();
    EXPECT_EQ(result.outcome, JobResult::Outcome::kFailed);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.cylinder, c.cylinder);
    EXPECT_EQ(result.head, c.head);
    EXPECT_EQ(result.cause, c.cause);
    // Said once, at the point of failure, with the same result.
    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].failure, c.failure);
    EXPECT_EQ(observer.failures[0].cause, c.cause);
    // Never a boot sector after a failure: sector 0 is the formatted one, or zero.
    EXPECT_NE(sectorOf(target.disk, 0), sectorOf(image, 0));
    for (int cyl = 1; cyl < 80; ++cyl) {
      const bool written = std::memcmp(target.disk.data() + cyl * kDiskCylinderBytes,
                                       image.data() + cyl * kDiskCylinderBytes, kDiskCylinderBytes) == 0;
      EXPECT_EQ(written, cyl < c.cylindersWritten) << "cylinder " << cyl;
    }
    EXPECT_EQ(source.closes, 1);
  }
}

TEST_F(Job, AStopSeenBeforeACylinderLeavesTheDiskWithoutBootSector) {
  for (const std::uint32_t stopDuring : {0u, 33u, 79u}) {
    SCOPED_TRACE(stopDuring);
    target = FakeTarget(formattedDisk());
    observer = Recorder();
    observer.stopAt = [&](PumpPoint point, std::uint32_t c) { return c == stopDuring && point == PumpPoint::kDecoded; };
    const JobResult result = write();
    EXPECT_EQ(result.outcome, JobResult::Outcome::kStopped);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.stoppedBefore, stopDuring + 1);  // the cylinder that had begun was finished
    EXPECT_TRUE(observer.failures.empty());
    EXPECT_EQ(target.writes.size(), 2u * (stopDuring + 1));
    EXPECT_EQ(sectorOf(target.disk, 0), std::vector<std::uint8_t>(kSectorBytes, 0));
    EXPECT_EQ(target.closes, 1);
  }
}

TEST_F(Job, AStopAfterTheLastPumpFindsTheDiskCompleteAndSaysSo) {
  observer.stopAt = [](PumpPoint point, std::uint32_t) { return point == PumpPoint::kCompleted; };
  const JobResult result = write();
  EXPECT_EQ(result.outcome, JobResult::Outcome::kWritten);
  EXPECT_TRUE(result.succeeded());
  EXPECT_TRUE(result.lateStop);
  EXPECT_TRUE(target.disk == image);
}

TEST_F(Job, VerifyReadsEachTrackOnceAndFindsTheImage) {
  target.disk = image;
  const JobResult result = verify();
  EXPECT_EQ(result.outcome, JobResult::Outcome::kVerified);
  EXPECT_TRUE(target.readOnly);
  EXPECT_TRUE(target.writes.empty());
  // One read per track: at most two revolutions a cylinder.
  ASSERT_EQ(target.reads.size(), 160u);
  for (std::uint32_t t = 0; t < 160; ++t) {
    EXPECT_EQ(target.reads[t].first, t * 18);
    EXPECT_EQ(target.reads[t].count, 18u);
  }
  EXPECT_EQ(observer.progressed.back(), 80u);
}

TEST_F(Job, VerifyNamesTheFirstDifferenceTheCountTheUnreadableAndAMissingBootSector) {
  struct Case {
    const char* what;
    std::function<void(FakeTarget&)> arrange;
    JobResult::Outcome outcome;
    std::uint32_t cylinder, head, sector, differing, unreadable;
    bool noBootSector;
    const char* cause;
  } cases[] = {
      {"one byte of cylinder 5, head 1, sector 3",
       [](FakeTarget& t) { t.disk[(5 * 36 + 18 + 2) * kSectorBytes + 100] ^= 1; }, JobResult::Outcome::kDiffers, 5, 1,
       3, 1, 0, false, ""},
      {"three sectors, the first on cylinder 2",
       [](FakeTarget& t) {
         for (std::uint32_t n : {2u * 36 + 17, 60u * 36, 79u * 36 + 35}) t.disk[n * kSectorBytes] ^= 0xFF;
       },
       JobResult::Outcome::kDiffers, 2, 0, 18, 3, 0, false, ""},
      {"a job stopped before the boot sector", [](FakeTarget& t) { std::memset(t.disk.data(), 0, kSectorBytes); },
       JobResult::Outcome::kDiffers, 0, 0, 0, 0, 0, true, ""},
      {"two unreadable sectors",
       [](FakeTarget& t) {
         t.unreadable = {40u * 36 + 18 + 4, 70u * 36};
       },
       JobResult::Outcome::kFailed, 40, 1, 5, 0, 2, false,
       "Cylinder 40, head 1, sector 5: input/output error (/tmp/fake.img)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target = FakeTarget(image);
    observer = Recorder();
    c.arrange(target);
    const JobResult result = verify();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.cylinder, c.cylinder);
    EXPECT_EQ(result.head, c.head);
    EXPECT_EQ(result.sector, c.sector);
    EXPECT_EQ(result.differing, c.differing);
    EXPECT_EQ(result.unreadable, c.unreadable);
    EXPECT_EQ(result.noBootSector, c.noBootSector);
    EXPECT_EQ(result.cause, c.cause);
    if (c.outcome == JobResult::Outcome::kFailed) {
      EXPECT_EQ(result.failure, JobResult::Failure::kRead);
      EXPECT_EQ(observer.failures.size(), 1u);
    }
    EXPECT_TRUE(target.writes.empty());
  }
}

TEST_F(Job, VerifyStopsBetweenCylindersAndOpensNothingForWriting) {
  target.disk = image;
  observer.stopAt = [](PumpPoint, std::uint32_t c) { return c == 10; };
  const JobResult result = verify();
  EXPECT_EQ(result.outcome, JobResult::Outcome::kStopped);
  EXPECT_EQ(result.stoppedBefore, 11u);
  EXPECT_TRUE(target.readOnly);
  EXPECT_TRUE(target.writes.empty());
}
