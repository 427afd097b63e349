// Windows: image files of a 1.44 MB disk, under the rules a drive letter
// has on Linux (platform/linux/drive_check.h): what a named path is and
// whether it would be refused, and the file held while a job writes or
// reads it.
//
// - An existing file must be exactly 1,474,560 bytes, a plain file (no
//   folder, no device such as \\.\PhysicalDrive0 or NUL), writable, and not
//   open in another program: the file is opened without sharing and locked
//   whole (LockFileEx), so a program that holds it (open, or a byte-range
//   lock, as a virtual machine takes) is named, never written beside.
// - A missing file is made when writing starts, as a blank disk (every byte
//   0), in a folder that exists; when the job writes nothing to it, it is
//   removed again at close.
// - Reading only (verify) creates nothing and shuts no writer out of a file
//   it is not writing: it shares the file for reading and takes a shared
//   lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/catalogue/drive_catalogue.h"
#include "platform/win32/types.h"

// What the path names and whether writing would be refused (kind, size,
// refusal, cause, missing). Writes and makes nothing: an existing file is
// opened for a moment without sharing and locked, as the job would hold
// it, and let go at once, so that another program's hold shows.
DriveEntry win32_describepath(const DrivePath& where);

// An image file held open for a job. Every operation returns false on
// failure and leaves the system's error number in lastError() and the
// whole cause, with the path, in lastCause().
class Win32ImageFile {
 public:
  explicit Win32ImageFile(std::string path) : path_(std::move(path)) {}
  ~Win32ImageFile() { close(); }
  Win32ImageFile(const Win32ImageFile&) = delete;
  Win32ImageFile& operator=(const Win32ImageFile&) = delete;

  // For writing: checked as win32_describepath does, made when missing,
  // opened without sharing and locked whole.
  bool open();
  // For reading only: nothing made, shared with readers and writers of the
  // file that take no lock.
  bool openForReading();
  // Lets go of the file; a file that open() made and nothing was written to
  // is removed.
  void close();
  bool isOpen() const { return handle_ != nullptr; }

  // Sectors of 512 bytes at a linear sector number; a write is flushed to
  // the disk and read back, and differs only as a failure.
  bool write(std::uint64_t offset, const void* buffer, std::uint32_t size);
  bool read(std::uint64_t offset, void* buffer, std::uint32_t size);
  // A track formatted as a floppy would be, its sectors filled with 0xF6.
  bool formatTrack(std::uint64_t offset, std::uint32_t size);

  const std::string& path() const { return path_; }
  DWORD lastError() const { return error_; }
  const std::string& lastCause() const { return cause_; }

 private:
  bool fail(DWORD error, std::string cause = std::string());
  bool seek(std::uint64_t offset);

  std::string path_;
  HANDLE handle_ = nullptr;  // null while closed
  bool created_ = false;     // made by open(): removed at close when nothing was written
  bool written_ = false;
  bool locked_ = false;
  DWORD error_ = 0;
  std::string cause_;
};
