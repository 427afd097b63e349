// The disk job's target on a floppy drive (A: or B:) or, on Linux, on a path
// the user named (an image file): the floppy device object does the work.
#pragma once

#include <string>

#include "app/job/disk_target.h"
#include "floppy/floppydisk.h"
#ifndef _WIN32
#include "platform/linux/drive_map.h"
#endif

class FloppyTarget : public DiskTarget {
 public:
  // drive: 0 is A:, 1 is B:; any other value is opened as asked and refused.
  explicit FloppyTarget(BYTE drive) : drive_(drive) {}
#ifndef _WIN32
  // A target named by its path, under the image-file rules of the drive map.
  explicit FloppyTarget(DrivePath path) : byPath_(true), path_(std::move(path)) {}
#endif

  bool open() override;
  bool openForReading() override;
  void close() override;
  bool checkMedia() override { return disk_.cfd_checkmedia(); }
  bool prepareFormat() override { return disk_.cfd_prepareformat(); }
  bool formatTrack(std::uint32_t cylinder, std::uint32_t head) override;
  bool writeSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) override;
  bool readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) override;
  int lastError() const override { return error_; }
  std::string name() const override;
  std::string lastCause() const override { return cause_; }

 private:
  // Runs one operation of the device object and keeps the system's error
  // number of a failure.
  template <typename Operation>
  bool keepError(Operation operation);

  CFloppyDisk disk_;
  BYTE drive_ = 0;
  bool byPath_ = false;
#ifndef _WIN32
  DrivePath path_;
#endif
  int error_ = 0;
  std::string cause_;
};
