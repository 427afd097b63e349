#include "app/job/disk_job.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "floppy/floppydisk.h"
#include "support/crc.h"

namespace {
constexpr std::uint32_t kSectorsPerCylinder = kDiskHeads * kDiskSectorsPerTrack;

// The two transfer buffers of a job, from the transfer-buffer allocator,
// released on every path.
class TransferBuffers {
 public:
  TransferBuffers(std::uint32_t firstSize, std::uint32_t secondSize)
      : first_(cfd_allocbuffer(static_cast<WORD>(firstSize))),
        second_(cfd_allocbuffer(static_cast<WORD>(secondSize))) {}
  ~TransferBuffers() {
    if (first_) cfd_freebuffer(first_);
    if (second_) cfd_freebuffer(second_);
  }
  TransferBuffers(const TransferBuffers&) = delete;
  TransferBuffers& operator=(const TransferBuffers&) = delete;
  bool ok() const { return first_ && second_; }
  std::uint8_t* first() const { return first_; }
  std::uint8_t* second() const { return second_; }

 private:
  std::uint8_t* first_;
  std::uint8_t* second_;
};

std::string place(std::uint32_t cylinder, std::uint32_t head) {
  return "Cylinder " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

constexpr bool kForWriting = false, kForReading = true;

JobResult::Failure sourceFailure(SourceStatus status) {
  return status == SourceStatus::kNoMemory ? JobResult::Failure::kNoMemory : JobResult::Failure::kCorrupted;
}

// Takes what a job needs, in the job's order: the target (for writing or for
// reading), the program's archive, the two transfer buffers (a cylinder and
// one of secondSize bytes) and the extracted member. kNone when all are
// there; else what failed, with the target's cause noted in result.
JobResult::Failure startJob(DiskTarget& target, ImageSource& source, bool reading, std::uint32_t secondSize,
                            std::optional<TransferBuffers>& buffers, JobResult& result) {
  if (!(reading ? target.openForReading() : target.open())) {
    result.error = target.lastError();
    const std::string words = target.lastCause();
    if (result.error || !words.empty()) result.cause = diskjob_cause(nullptr, words, result.error, target.name());
    return JobResult::Failure::kOpen;
  }
  SourceStatus status = source.open();
  if (status != SourceStatus::kOk) return sourceFailure(status);
  buffers.emplace(kDiskCylinderBytes, secondSize);
  if (!buffers->ok()) return JobResult::Failure::kNoMemory;
  if ((status = source.load()) != SourceStatus::kOk) return sourceFailure(status);
  return JobResult::Failure::kNone;
}

bool allZero(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}
}  // namespace

const char* diskjob_message(JobResult::Failure failure) {
  switch (failure) {
    case JobResult::Failure::kOpen:
      return "Unable to open drive.\n\nA disk must be present, the drive not in use, and formatted as 1.44mb.";
    case JobResult::Failure::kCorrupted: return "This setup.exe is corrupted, please download it again.";
    case JobResult::Failure::kNoMemory: return "Not enough memory.";
    case JobResult::Failure::kFormat: return "Error formatting.  Please try another disk.";
    case JobResult::Failure::kWrite: return "Error writing.  Please try another disk.";
    case JobResult::Failure::kCrc: return "CRC on disk failed.";
    case JobResult::Failure::kRead: return "Error reading.  Please try another disk.";
    case JobResult::Failure::kNone:
    case JobResult::Failure::kDecode: break;
  }
  return "";
}

std::string diskjob_cause(const char* where, const std::string& words, int error, const std::string& target) {
  std::string text = words;
  if (text.empty()) {
    text = error ? std::strerror(error) : "the sectors read back differ from those written";
    if (error) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (!target.empty()) text += " (" + target + ")";
  }
  if (where && *where) text = std::string(where) + ": " + text;
  return text + ".";
}

void DiskJob::fail(JobResult& result, JobResult::Failure failure) {
  result.outcome = JobResult::Outcome::kFailed;
  result.failure = failure;
  observer_.failed(result);
}

void DiskJob::failAt(JobResult& result, JobResult::Failure failure, std::uint32_t c, std::uint32_t head) {
  result.cylinder = c;
  result.head = head;
  result.error = target_.lastError();
  result.cause = diskjob_cause(place(c, head).c_str(), target_.lastCause(), result.error, target_.name());
  fail(result, failure);
}

void DiskJob::stopBefore(JobResult& result, std::uint32_t c) {
  target_.close();
  result.outcome = JobResult::Outcome::kStopped;
  result.stoppedBefore = c;
}

JobResult DiskJob::write() {
  JobResult result;
  writeImage(result);
  source_.close();
  return result;  // the target closes itself as it goes, when still open
}

void DiskJob::writeImage(JobResult& result) {
  // The cylinder buffer and the block buffer that a packed cylinder is
  // copied into before it is decoded.
  std::optional<TransferBuffers> buffers;
  const JobResult::Failure failure = startJob(target_, source_, kForWriting, kDiskMaxRecordBytes, buffers, result);
  if (failure != JobResult::Failure::kNone) return fail(result, failure);
  // A stop that came while the target was opened or the archive read:
  // nothing has been written yet, and nothing is.
  if (observer_.stopRequested()) {
    stopBefore(result, 0);
    result.untouched = true;
    return;
  }
  formatIfWanted();

  WriteRun run{buffers->first(), buffers->second(), {}, 0};
  crc_begin(run.crc);
  std::uint32_t c = 0;
  for (; c < kDiskCylinders && !observer_.stopRequested(); ++c)
    if (!writeCylinder(run, c, result)) return;
  // A stop seen before a cylinder, or asked for during the last one.
  if (observer_.stopRequested()) {
    stopBefore(result, c);
    result.untouched = c == 0;
    return;
  }
  finishDisk(run, result);
}

void DiskJob::formatIfWanted() {
  // A disk without a 1.44 MB boot sector is always formatted.
  if (!target_.checkMedia()) observer_.forceFormat();
  if (observer_.formatWanted()) {
    observer_.formatting();
    target_.prepareFormat();  // its result does not matter: each track format says
  }
}

bool DiskJob::writeCylinder(WriteRun& run, std::uint32_t c, JobResult& result) {
  observer_.progress(c);
  observer_.pump(PumpPoint::kProgress, c);
  if (!source_.decodeCylinder(c, run.cylinder, run.block)) {
    result.cylinder = c;
    fail(result, JobResult::Failure::kDecode);
    return false;
  }
  crc_update(run.cylinder, kDiskCylinderBytes, run.crc);
  if (c == 0) {
    // The boot sector goes out last, so that a disk left half written
    // carries none.
    std::memcpy(run.bootSector, run.cylinder, kDiskSectorSize);
    std::memset(run.cylinder, 0, kDiskSectorSize);
  }
  observer_.pump(PumpPoint::kDecoded, c);

  if (observer_.formatWanted())
    for (std::uint32_t head = 0; head < kDiskHeads; ++head)
      if (!target_.formatTrack(c, head)) {
        failAt(result, JobResult::Failure::kFormat, c, head);
        return false;
      }
  observer_.pump(PumpPoint::kFormatted, c);

  for (std::uint32_t head = 0; head < kDiskHeads; ++head) {
    if (head > 0) observer_.pump(PumpPoint::kBetweenTracks, c);
    const std::uint32_t first = c * kSectorsPerCylinder + head * kDiskSectorsPerTrack;
    if (!target_.writeSectors(first, kDiskSectorsPerTrack, run.cylinder + head * kDiskTrackBytes)) {
      failAt(result, JobResult::Failure::kWrite, c, head);
      return false;
    }
  }
  return true;
}

void DiskJob::finishDisk(WriteRun& run, JobResult& result) {
  // The image is checked before the boot sector makes the disk bootable:
  // a disk whose data failed the check must not boot.
  crc_end(run.crc);
  if (run.crc != source_.storedCrc()) return fail(result, JobResult::Failure::kCrc);
  std::memcpy(run.cylinder, run.bootSector, kDiskSectorSize);
  if (!target_.writeSectors(0, 1, run.cylinder)) return failAt(result, JobResult::Failure::kWrite, 0, 0);
  observer_.progress(kDiskCylinders);
  target_.close();
  result.outcome = JobResult::Outcome::kWritten;
  // A stop that comes now finds the disk whole: it is reported as written.
  observer_.pump(PumpPoint::kCompleted, kDiskCylinders - 1);
  result.lateStop = observer_.stopRequested();
}

JobResult DiskJob::verify() {
  JobResult result;
  verifyImage(result);
  source_.close();
  return result;
}

void DiskJob::verifyImage(JobResult& result) {
  // The decoded cylinder, and the cylinder as the disk holds it.
  std::optional<TransferBuffers> buffers;
  const JobResult::Failure failure = startJob(target_, source_, kForReading, kDiskCylinderBytes, buffers, result);
  if (failure != JobResult::Failure::kNone) return fail(result, failure);

  VerifyRun run{buffers->first(), buffers->second(), 0, false, false, {}};
  crc_begin(run.crc);
  std::uint32_t c = 0;
  for (; c < kDiskCylinders && !observer_.stopRequested(); ++c)
    if (!verifyCylinder(run, c, result)) return;
  if (observer_.stopRequested()) return stopBefore(result, c);
  target_.close();
  observer_.progress(kDiskCylinders);
  if (result.unreadable) {
    const std::string where = place(result.cylinder, result.head) + ", sector " + std::to_string(result.sector);
    if (run.unreadableWords.empty() && result.error == 0) {
      // No read failed: the target gave fewer bytes than asked for, it
      // ends here (a file cut short after it was opened).
      const std::string name = target_.name();
      const bool device = name.compare(0, 5, "/dev/") == 0;
      std::string at = place(result.cylinder, result.head);
      at[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(at[0])));
      result.cause =
          name + " ends at " + at + ": the " + (device ? "disk" : "file") + " is shorter than a 1.44 MB disk.";
    } else {
      result.cause = diskjob_cause(where.c_str(), run.unreadableWords, result.error, target_.name());
    }
    return fail(result, JobResult::Failure::kRead);
  }
  crc_end(run.crc);
  if (run.crc != source_.storedCrc()) return fail(result, JobResult::Failure::kCrc);
  result.outcome =
      result.differing || result.noBootSector ? JobResult::Outcome::kDiffers : JobResult::Outcome::kVerified;
}

bool DiskJob::verifyCylinder(VerifyRun& run, std::uint32_t c, JobResult& result) {
  observer_.progress(c);
  observer_.pump(PumpPoint::kProgress, c);
  if (!source_.decodeCylinder(c, run.image, nullptr)) {
    result.cylinder = c;
    fail(result, JobResult::Failure::kDecode);
    return false;
  }
  crc_update(run.image, kDiskCylinderBytes, run.crc);
  observer_.pump(PumpPoint::kDecoded, c);
  for (std::uint32_t head = 0; head < kDiskHeads; ++head) {
    if (head > 0) observer_.pump(PumpPoint::kBetweenTracks, c);
    compareTrack(run, c, head, result);
  }
  return true;
}

void DiskJob::compareTrack(VerifyRun& run, std::uint32_t c, std::uint32_t head, JobResult& result) {
  const std::uint32_t first = c * kSectorsPerCylinder + head * kDiskSectorsPerTrack;
  std::uint8_t* const track = run.disk + head * kDiskTrackBytes;
  // One read a track; only a track that cannot be read whole is read
  // sector by sector, to find the sectors that cannot.
  const bool whole = target_.readSectors(first, kDiskSectorsPerTrack, track);
  for (std::uint32_t s = 0; s < kDiskSectorsPerTrack; ++s) {
    std::uint8_t* const sector = track + s * kDiskSectorSize;
    const std::uint8_t* const wanted = run.image + head * kDiskTrackBytes + s * kDiskSectorSize;
    if (!whole && !target_.readSectors(first + s, 1, sector)) {
      if (!run.foundUnreadable) {
        run.foundUnreadable = true;
        result.cylinder = c, result.head = head, result.sector = s + 1;
        result.error = target_.lastError();
        run.unreadableWords = target_.lastCause();
      }
      ++result.unreadable;
      continue;
    }
    if (std::memcmp(sector, wanted, kDiskSectorSize) == 0) continue;
    if (first + s == 0 && allZero(sector, kDiskSectorSize)) {
      result.noBootSector = true;  // held back by a job that did not finish
      continue;
    }
    ++result.differing;
    if (!run.foundDifference && !run.foundUnreadable) {
      run.foundDifference = true;
      result.cylinder = c, result.head = head, result.sector = s + 1;
    }
  }
}
