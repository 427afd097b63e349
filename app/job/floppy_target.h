// The disk job's target on whatever the Windows calls open: a floppy drive
// (A: or B:) or a target named by its path (an image file). The floppy
// device object does the work; on Windows an image file is held by the
// Windows image-file object instead (floppy_target_windows.cpp).
#pragma once

#include <memory>
#include <string>

#include "app/job/disk_target.h"
#include "floppy/floppydisk.h"
#include "platform/catalogue/drive_catalogue.h"

class Win32ImageFile;

class FloppyTarget : public DiskTarget {
 public:
  // The catalogue's entry (drive_catalogue.h): a letter is opened as the
  // drive (cfd_open), anything else by its id; an entry that stands for
  // nothing is opened as asked and refused.
  explicit FloppyTarget(DriveEntry entry) : entry_(std::move(entry)) {}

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
  DriveEntry entry_;
#ifdef _WIN32
  std::shared_ptr<Win32ImageFile> file_;  // while a path is open
  bool keepFileError(bool ok);
#endif
  int error_ = 0;
  std::string cause_;
};
