// One opened floppy medium: a floppy-driver device, another block device of
// exactly 1.44 MB (a USB floppy drive) or an image file named by the user.
// Opening applies every safety rule of the drive map; the medium is held
// exclusively (O_EXCL claim on a device, an advisory lock on an image file)
// until the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/drive_map.h"
#include "platform/win32/types.h"

constexpr std::uint64_t kMediumSize = 1474560;
constexpr unsigned kMediumCylinders = 80, kMediumHeads = 2, kMediumTrackSize = 18 * 512;
constexpr BYTE kFormatFiller = 0xF6;  // what a freshly formatted sector holds

enum class MediumKind { ImageFile, FloppyDriver, BlockDevice };

class Medium {
 public:
  // Null, with a Windows error code in *error, when the drive is refused or
  // cannot be opened. A missing image file the user named is created blank
  // (1,474,560 zero bytes) when writing is asked for.
  static std::unique_ptr<Medium> open(const DrivePath& drive, bool write, DWORD* error);
  ~Medium();
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;

  MediumKind kind() const { return kind_; }
  bool writable() const { return writable_; }
  std::uint64_t position() const { return position_; }

  bool seek(std::uint64_t offset, DWORD* error);
  // Reads from the medium itself: a device is flushed and its cached range
  // dropped first, so a read after a write is a true read-back.
  bool read(void* buffer, std::size_t size, std::size_t* done, DWORD* error);
  // Never past the end of the medium.
  bool write(const void* buffer, std::size_t size, std::size_t* done, DWORD* error);
  // Writes out everything pending (and empties the floppy driver's track buffer).
  bool flush(DWORD* error);
  // Formats the tracks of the given cylinders and heads in the 1.44 MB layout.
  // A track that fails with an I/O error is added to *bad (cylinder x 2 + head)
  // and the others go on; false when the request as a whole fails (a device
  // that cannot format single tracks, a floppy driver refusing the request).
  bool formatTracks(unsigned firstCylinder, unsigned lastCylinder, unsigned firstHead, unsigned lastHead,
                    std::vector<WORD>* bad, DWORD* error);

 private:
  Medium(int fd, MediumKind kind, bool writable) : fd_(fd), kind_(kind), writable_(writable) {}
  bool dropCache(std::size_t size, DWORD* error);
  bool setFloppyGeometry(DWORD* error);

  int fd_;
  MediumKind kind_;
  bool writable_;
  std::uint64_t position_ = 0;
  bool written_ = false;       // writes not yet flushed out of the floppy driver
  bool geometrySet_ = false;   // 1.44 MB geometry checked (and set) for formatting
};
