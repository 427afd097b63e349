// The disk job's target on a floppy drive (A: or B:) or on a path the user
// named (an image file): the floppy device object does the work (on Windows
// an image file is held by the Windows image-file object instead,
// floppy_target_windows.cpp).
#pragma once

#include <memory>
#include <string>

#include "app/job/disk_target.h"
#include "floppy/floppydisk.h"
#include "platform/linux/drive_map.h"

class Win32ImageFile;

class FloppyTarget : public DiskTarget {
 public:
  // drive: 0 is A:, 1 is B:; any other value is opened as asked and refused.
  explicit FloppyTarget(BYTE drive) : drive_(drive) {}
  // A target named by its path, under the image-file rules of the drive map.
  explicit FloppyTarget(DrivePath path) : byPath_(true), path_(std::move(path)) {}

  bool open() override;
  bool openForReading() override;
  void close() override;
  bool checkMedia() override;
  bool prepareFormat() override;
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
  DrivePath path_;
#ifdef _WIN32
  std::shared_ptr<Win32ImageFile> file_;  // while a path is open
  bool keepFileError(bool ok);
#endif
  int error_ = 0;
  std::string cause_;
};
