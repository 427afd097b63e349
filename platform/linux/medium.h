// One opened floppy medium: a floppy-driver device, a whole removable disk of
// exactly 1.44 MB (a USB floppy drive) or an image file named by the user.
//
// Opening applies the checks of drive_check.h before anything is opened for
// writing; the medium is then held exclusively until the object goes (an
// O_EXCL claim on a device; flock plus an open-file-description write lock on
// an image file). Devices are moved with direct I/O, whole runs within one
// track, so no request ever touches a sector of a neighbouring track.
//
// Every operation returns 0 or the errno of the failure; the kernel stand-in
// turns that into its error codes (platform/win32/errors.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/drive_map.h"

class CheckedDrive;
enum class UfiDiskChange;

enum class MediumKind { kImageFile, kFloppyDriver, kUfiDevice, kBlockDevice };

class Medium {
 public:
  // Null, with the errno of the refusal or failure in *error, when the drive
  // is refused or cannot be opened. A missing image file the user named is
  // created blank (1,474,560 zero bytes) when writing is asked for, and
  // removed again when the medium goes with nothing written to it. A block
  // device the user may not open is asked of the system (device_grant.h).
  // *cause, when given, receives the words for the user (win32_lastcause).
  static std::unique_ptr<Medium> open(const DrivePath& drive, bool write, int* error, std::string* cause = nullptr);
  ~Medium();
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;

  MediumKind kind() const { return kind_; }
  bool writable() const { return writable_; }
  std::uint64_t position() const { return position_; }
  // Words for the last failure as the drive told it ("the disk is
  // write-protected", "medium error at cylinder 12, head 1"); empty when the
  // errno says all there is.
  const std::string& cause() const { return cause_; }

  int seek(std::uint64_t offset);
  // Reads the medium itself: after a write, everything written is first
  // synced out (and the floppy driver's track buffer emptied), and a USB
  // floppy drive is asked for the medium, not its track buffer, so a read
  // after a write is a true read-back. *done counts whole bytes moved; the
  // end of the medium ends a read early.
  int read(void* buffer, std::size_t size, std::size_t* done);
  // Never past the end of the medium.
  int write(const void* buffer, std::size_t size, std::size_t* done);
  // Writes out everything pending (and empties the floppy driver's track buffer).
  int flush();
  // Formats the tracks of the given cylinders and heads in the 1.44 MB layout.
  // A track that fails with an I/O error is added to *bad (cylinder x 2 + head)
  // and the others go on; an error when the request as a whole fails (a floppy
  // driver refusing it, a USB floppy drive answering FORMAT UNIT with an error).
  int formatTracks(unsigned firstCylinder, unsigned lastCylinder, unsigned firstHead, unsigned lastHead,
                   std::vector<std::uint16_t>* bad);

 private:
  Medium(int fd, MediumKind kind, bool writable);
  static std::unique_ptr<Medium> openChecked(CheckedDrive& target, bool write, int* error, std::string& why);
  int syncForReadBack();
  void markWritten();
  int transfer(void* buffer, std::size_t size, std::size_t* done, bool write);
  int readUfiMedium(void* buffer, std::size_t size, std::size_t* done);
  int explain(int error);
  UfiDiskChange diskChange() const;
  int fillTrack(unsigned track);
  int setFloppyGeometry();
  int formatFloppyTracks(unsigned firstCylinder, unsigned lastCylinder, unsigned firstHead, unsigned lastHead,
                         std::vector<std::uint16_t>* bad);

  int fd_;
  MediumKind kind_;
  bool writable_;
  std::uint64_t position_ = 0;
  bool written_ = false;      // writes since the last read-back or flush
  bool anyWritten_ = false;   // anything written (or filled, or formatted) since open
  bool anyRead_ = false;      // anything read from a UFI drive's medium since open
  bool made_ = false;         // a blank image file this open made
  std::string madePath_;      // ... where it was made
  struct stat madeInfo_ {};   // ... and which file it is
  bool geometrySet_ = false;  // 1.44 MB geometry checked (and set) for formatting
  std::string cause_;
  struct AlignedRelease {
    void operator()(std::uint8_t* block) const;
  };
  std::unique_ptr<std::uint8_t, AlignedRelease> bounce_;  // one track, page-aligned, for unaligned callers
};
