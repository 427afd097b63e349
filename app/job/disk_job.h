// The disk job: writes the image of a source to a target cylinder by
// cylinder, formatting when asked, with the boot sector last and the CRC-32
// of the whole image checked before it; or reads a target back and compares
// it with the image. It knows no window: an observer sees its progress,
// pumps at named points, asks whether to stop and shows its failures.
#pragma once

#include <cstdint>
#include <string>

#include "app/job/disk_target.h"
#include "app/job/source/image_source.h"

// Where the job lets its caller breathe: four times a cylinder while it
// writes (after the progress, after decoding, after formatting, between the
// two tracks), twice while it verifies (after decoding, between the two
// tracks), and once when a written disk is complete.
enum class PumpPoint { kProgress, kDecoded, kFormatted, kBetweenTracks, kCompleted };

struct JobResult {
  enum class Outcome {
    kWritten,   // every cylinder and the boot sector written, the CRC matched
    kVerified,  // the target holds the image
    kDiffers,   // verify: the target holds something else (see firstDiff*, differing)
    kFailed,    // see failure
    kStopped,   // a stop was seen before cylinder stoppedBefore; no boot sector written
  };
  enum class Failure {
    kNone,
    kOpen,       // the target could not be opened
    kCorrupted,  // the image source is damaged or missing
    kNoMemory,
    kDecode,  // a cylinder did not decode
    kFormat,  // a track format failed (at cylinder, head)
    kWrite,   // a write or its read-back failed (at cylinder, head)
    kRead,    // verify: sectors could not be read (at cylinder, head, sector)
    kCrc,     // the image's CRC-32 differs from the stored one
  };
  Outcome outcome = Outcome::kFailed;
  Failure failure = Failure::kNone;
  std::uint32_t cylinder = 0, head = 0, sector = 0;  // where it failed or first differed (sector 1 to 18)
  std::uint32_t differing = 0;                       // verify: sectors that differ
  std::uint32_t unreadable = 0;                      // verify: sectors that could not be read
  bool noBootSector = false;                         // verify: sector 0 is zero (a stopped or failed job)
  std::uint32_t stoppedBefore = 0;                   // kStopped: the first cylinder not begun
  bool untouched = false;  // kStopped before the first byte was written: the target is as it was
  bool lateStop = false;   // kWritten: a stop was asked for after the last pump; the disk is complete
  int error = 0;           // the system's error number of a target failure; 0 when none is known
  std::string cause;       // the cause in words, with the place; empty when there is nothing to add

  bool succeeded() const { return outcome == Outcome::kWritten || outcome == Outcome::kVerified; }
};

class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // Before cylinder c (0 to 79) begins, and once more with c = 80 when the
  // whole disk is done.
  virtual void progress(std::uint32_t c) { (void)c; }
  virtual void pump(PumpPoint point, std::uint32_t c) { (void)point, (void)c; }
  // Tested before every cylinder and once after the last.
  virtual bool stopRequested() { return false; }
  // Whether tracks are formatted before they are written; read afresh for
  // every cylinder. forceFormat: the disk carries no 1.44 MB boot sector, so
  // it is formatted whatever was chosen.
  virtual bool formatWanted() { return false; }
  virtual void forceFormat() {}
  // The job formats from here on (said once, before the first cylinder).
  virtual void formatting() {}
  // At the point of failure, before anything is released or closed.
  virtual void failed(const JobResult& result) { (void)result; }
};

class DiskJob {
 public:
  DiskJob(DiskTarget& target, ImageSource& source, JobObserver& observer)
      : target_(target), source_(source), observer_(observer) {}

  // Writes the disk. Everything taken is released on every path.
  JobResult write();
  // Reads the disk back and compares it with the image, cylinder by cylinder;
  // the boot sector (held back by a job that did not finish) is reported on
  // its own. Writes nothing.
  JobResult verify();

 private:
  // What a write carries from cylinder to cylinder: the cylinder buffer, the
  // block buffer a packed cylinder is copied into, the boot sector held back
  // until the end, and the image's CRC so far.
  struct WriteRun {
    std::uint8_t* cylinder;
    std::uint8_t* block;
    std::uint8_t bootSector[kDiskSectorSize];
    std::uint32_t crc;
  };
  // What a verify carries: the decoded cylinder, the cylinder as the disk
  // holds it, the image's CRC so far, and what was found first.
  struct VerifyRun {
    std::uint8_t* image;
    std::uint8_t* disk;
    std::uint32_t crc;
    bool foundDifference, foundUnreadable;
    std::string unreadableWords;  // the target's words for the first unreadable sector
  };

  void fail(JobResult& result, JobResult::Failure failure);
  // A failure of the target at a cylinder and head, with its cause.
  void failAt(JobResult& result, JobResult::Failure failure, std::uint32_t c, std::uint32_t head);
  // Stopped before cylinder c: the target is closed.
  void stopBefore(JobResult& result, std::uint32_t c);

  void writeImage(JobResult& result);
  // Formats the disk when the user asked for it or its boot sector says it
  // is no 1.44 MB disk.
  void formatIfWanted();
  // Decodes cylinder c, formats its tracks when wanted and writes them.
  bool writeCylinder(WriteRun& run, std::uint32_t c, JobResult& result);
  // Checks the image's CRC, then writes the boot sector held back.
  void finishDisk(WriteRun& run, JobResult& result);

  void verifyImage(JobResult& result);
  bool verifyCylinder(VerifyRun& run, std::uint32_t c, JobResult& result);
  // Reads one track and compares it with the image, counting the sectors
  // that cannot be read and those that differ.
  void compareTrack(VerifyRun& run, std::uint32_t c, std::uint32_t head, JobResult& result);

  DiskTarget& target_;
  ImageSource& source_;
  JobObserver& observer_;
};

// The wizard's own sentence for a failure ("Error writing.  Please try
// another disk."); empty for kNone and kDecode (the codec has reported).
const char* diskjob_message(JobResult::Failure failure);

// "Cylinder 41, head 1: no space left on device (/home/ann/floppy.img).":
// the place (none: where is null) and the target's words for the failure,
// or when it has none the system's words for error and the target's name.
std::string diskjob_cause(const char* where, const std::string& words, int error, const std::string& target);
