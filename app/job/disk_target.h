// What the disk job writes to or reads from: a 1.44 MB medium addressed by
// linear sector numbers (0 to 2,879), opened for writing or for reading only.
#pragma once

#include <cstdint>
#include <string>

class DiskTarget {
 public:
  virtual ~DiskTarget() = default;
  // Opens and claims the medium for writing.
  virtual bool open() = 0;
  // Opens the medium for reading only: nothing is created, and a shared
  // claim leaves a writer alone.
  virtual bool openForReading() = 0;
  virtual void close() = 0;
  // True when sector 0 holds the boot sector of a 1.44 MB disk.
  virtual bool checkMedia() = 0;
  virtual bool prepareFormat() = 0;
  virtual bool formatTrack(std::uint32_t cylinder, std::uint32_t head) = 0;
  // A run of sectors within one track; a write is read back and compared.
  virtual bool writeSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) = 0;
  virtual bool readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) = 0;
  // The system's error number of the last failure (0 when none is known),
  // and the target's name for messages ("/dev/fd0", "/home/ann/floppy.img").
  virtual int lastError() const = 0;
  virtual std::string name() const = 0;
  // The system's words for the last failure, with the place they concern
  // ("no space left on device (/home/ann/floppy.img)"); empty when it has
  // none, and the job says it from lastError() and name().
  virtual std::string lastCause() const { return ""; }
};
