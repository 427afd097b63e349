#include "platform/win32/medium.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/kernel.h"
#include "platform/win32/syscalls.h"

namespace {

constexpr unsigned kFloppyMajor = 2;
// Floppy-driver minors: bits 2 to 6 select a fixed format; 0 autodetects and
// 7 is the 3.5-inch 1.44 MB format. Other fixed formats are other media.
constexpr unsigned kAutodetect = 0, kFormat1440 = 7;

// The driver's own description of the 1.44 MB format.
floppy_struct geometry1440() {
  floppy_struct g{};
  g.size = 2880;
  g.sect = 18;
  g.head = 2;
  g.track = 80;
  g.stretch = 0;
  g.gap = 0x1B;
  g.rate = 0x00;
  g.spec1 = 0xCF;
  g.fmt_gap = 0x6C;
  return g;
}

bool is1440(const floppy_struct& g) {
  const floppy_struct want = geometry1440();
  return g.size == want.size && g.sect == want.sect && g.head == want.head && g.track == want.track &&
         (g.stretch & (FD_STRETCH | FD_SECTBASEMASK)) == 0 && FD_SECTSIZE(&g) == 512;
}

DWORD openError(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_ACCESS_DENIED;
  }
}

std::string firstLine(std::string text) {
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  return text;
}

// True when the device, or a partition of it, appears in the mount table; also
// when the mount table cannot be read, since nothing then shows it is free.
bool mounted(dev_t device) {
  Win32Syscalls& sys = win32_syscalls();
  std::string table;
  if (!sys.readtext("/proc/self/mountinfo", &table)) return true;
  const std::string want = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(start, end - start);
    start = end + 1;
    // Fields: mount id, parent id, major:minor, ...
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const std::size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
    if (third == std::string::npos) continue;
    const std::string id = line.substr(second + 1, third - second - 1);
    if (id == want) return true;
    if (id.compare(0, 2, "0:") == 0) continue;  // no block device behind it
    std::string partition, parent;
    if (sys.readtext("/sys/dev/block/" + id + "/partition", &partition) &&
        sys.readtext("/sys/dev/block/" + id + "/../dev", &parent) && firstLine(parent) == want)
      return true;
  }
  return false;
}

// A blank image: every byte 0. A file left half-made is removed.
bool createBlankImage(const std::string& path, DWORD* error) {
  Win32Syscalls& sys = win32_syscalls();
  const int fd = sys.open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return true;  // made meanwhile; the checks that follow judge it
    *error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return false;
  }
  static const BYTE zeros[64 * 1024] = {};
  std::uint64_t written = 0;
  bool ok = true;
  while (ok && written < kMediumSize) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, kMediumSize - written));
    const ssize_t n = sys.write(fd, zeros, chunk);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::uint64_t>(n);
  }
  ok = ok && sys.fsync(fd) == 0;
  sys.close(fd);
  if (!ok) {
    sys.unlink(path.c_str());
    *error = ERROR_WRITE_FAULT;
  }
  return ok;
}

}  // namespace

std::unique_ptr<Medium> Medium::open(const DrivePath& drive, bool write, DWORD* error) {
  Win32Syscalls& sys = win32_syscalls();
  const char* path = drive.path.c_str();
  struct stat info;
  if (sys.stat(path, &info) != 0) {
    if (errno != ENOENT || !drive.named || !write) {
      *error = openError(errno);
      return nullptr;
    }
    if (!createBlankImage(drive.path, error)) return nullptr;
    if (sys.stat(path, &info) != 0) {
      *error = openError(errno);
      return nullptr;
    }
  }
  // Directories, character devices, pipes and sockets are never a floppy.
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // O_EXCL without O_CREAT claims a block device for this open alone: it fails
  // when the device is mounted or claimed elsewhere. Files ignore it.
  const int flags = (write ? O_RDWR : O_RDONLY) | O_EXCL | O_CLOEXEC | O_NOCTTY;
  const int fd = sys.open(path, flags, 0);
  if (fd < 0) {
    *error = openError(errno);
    return nullptr;
  }
  std::unique_ptr<Medium> medium(new Medium(fd, MediumKind::ImageFile, write));
  if (sys.fstat(fd, &info) != 0) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) != kMediumSize) {
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    if (sys.flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      *error = ERROR_SHARING_VIOLATION;
      return nullptr;
    }
    return medium;
  }
  if (!S_ISBLK(info.st_mode)) {  // changed under us since the first look
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (major(info.st_rdev) == kFloppyMajor) {
    const unsigned format = (minor(info.st_rdev) >> 2) & 0x1F;
    if (format != kAutodetect && format != kFormat1440) {
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    medium->kind_ = MediumKind::FloppyDriver;
  } else {
    std::uint64_t bytes = 0;
    if (sys.ioctl(fd, BLKGETSIZE64, &bytes) != 0 || bytes != kMediumSize) {
      *error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    medium->kind_ = MediumKind::BlockDevice;
  }
  if (mounted(info.st_rdev)) {
    *error = ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  return medium;
}

Medium::~Medium() {
  DWORD ignored;
  if (writable_) flush(&ignored);
  win32_syscalls().close(fd_);  // ends the claim or the lock
}

bool Medium::seek(std::uint64_t offset, DWORD* error) {
  if (offset > kMediumSize || win32_syscalls().lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    *error = ERROR_SEEK;
    return false;
  }
  position_ = offset;
  return true;
}

bool Medium::dropCache(std::size_t size, DWORD* error) {
  Win32Syscalls& sys = win32_syscalls();
  *error = ERROR_READ_FAULT;
  if (writable_ && sys.fsync(fd_) != 0) return false;
  if (kind_ == MediumKind::FloppyDriver && written_) {
    // The driver keeps the last track it moved in a buffer of its own.
    if (sys.ioctl(fd_, FDFLUSH, nullptr) != 0) return false;
    written_ = false;
  }
  return sys.fadvise(fd_, static_cast<off_t>(position_), static_cast<off_t>(size), POSIX_FADV_DONTNEED) == 0;
}

bool Medium::read(void* buffer, std::size_t size, std::size_t* done, DWORD* error) {
  *done = 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMediumSize - position_));
  if (kind_ != MediumKind::ImageFile && !dropCache(size, error)) return false;
  Win32Syscalls& sys = win32_syscalls();
  while (*done < size) {
    const ssize_t n = sys.read(fd_, static_cast<BYTE*>(buffer) + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = ERROR_READ_FAULT;
      return false;
    }
    if (n == 0) break;
    *done += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool Medium::write(const void* buffer, std::size_t size, std::size_t* done, DWORD* error) {
  *done = 0;
  if (!writable_) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  if (size > kMediumSize - position_) {
    *error = ERROR_WRITE_FAULT;
    return false;
  }
  Win32Syscalls& sys = win32_syscalls();
  written_ = true;
  while (*done < size) {
    const ssize_t n = sys.write(fd_, static_cast<const BYTE*>(buffer) + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = ERROR_WRITE_FAULT;
      return false;
    }
    if (n == 0) break;
    *done += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool Medium::flush(DWORD* error) {
  Win32Syscalls& sys = win32_syscalls();
  if (writable_ && sys.fsync(fd_) != 0) {
    *error = ERROR_WRITE_FAULT;
    return false;
  }
  if (kind_ == MediumKind::FloppyDriver) {
    if (sys.ioctl(fd_, FDFLUSH, nullptr) != 0) {
      *error = ERROR_WRITE_FAULT;
      return false;
    }
    written_ = false;
  }
  return true;
}

// A blank disk gives the autodetecting driver no geometry to find, so the
// 1.44 MB one is set before the first format unless the driver already has it.
bool Medium::setFloppyGeometry(DWORD* error) {
  if (geometrySet_) return true;
  Win32Syscalls& sys = win32_syscalls();
  floppy_struct current{};
  if (sys.ioctl(fd_, FDGETPRM, &current) != 0 || !is1440(current)) {
    floppy_struct wanted = geometry1440();
    if (sys.ioctl(fd_, FDSETPRM, &wanted) != 0) {
      *error = ERROR_NOT_SUPPORTED;
      return false;
    }
  }
  geometrySet_ = true;
  return true;
}

bool Medium::formatTracks(unsigned firstCylinder, unsigned lastCylinder, unsigned firstHead, unsigned lastHead,
                          std::vector<WORD>* bad, DWORD* error) {
  if (!writable_) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  if (firstCylinder > lastCylinder || lastCylinder >= kMediumCylinders || firstHead > lastHead ||
      lastHead >= kMediumHeads) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  Win32Syscalls& sys = win32_syscalls();
  switch (kind_) {
    case MediumKind::BlockDevice:  // a USB floppy formats whole disks only
      *error = ERROR_NOT_SUPPORTED;
      return false;

    case MediumKind::ImageFile: {
      BYTE track[kMediumTrackSize];
      std::memset(track, kFormatFiller, sizeof track);
      for (unsigned cylinder = firstCylinder; cylinder <= lastCylinder; ++cylinder)
        for (unsigned head = firstHead; head <= lastHead; ++head) {
          const WORD number = static_cast<WORD>(cylinder * kMediumHeads + head);
          const ssize_t n = sys.pwrite(fd_, track, sizeof track, static_cast<off_t>(number) * kMediumTrackSize);
          if (n != static_cast<ssize_t>(sizeof track)) bad->push_back(number);
        }
      return true;
    }

    case MediumKind::FloppyDriver: {
      if (!flush(error) || !setFloppyGeometry(error)) return false;
      if (sys.ioctl(fd_, FDFMTBEG, nullptr) != 0) {
        *error = ERROR_NOT_SUPPORTED;
        return false;
      }
      written_ = true;
      bool ok = true;
      for (unsigned cylinder = firstCylinder; ok && cylinder <= lastCylinder; ++cylinder)
        for (unsigned head = firstHead; ok && head <= lastHead; ++head) {
          format_descr track{};
          track.device = 0;  // the driver formats on the device of the handle
          track.head = head;
          track.track = cylinder;
          if (sys.ioctl(fd_, FDFMTTRK, &track) == 0) continue;
          if (errno == EIO)
            bad->push_back(static_cast<WORD>(cylinder * kMediumHeads + head));
          else
            ok = false;
        }
      const bool ended = sys.ioctl(fd_, FDFMTEND, nullptr) == 0;
      if (!ok || !ended) {
        *error = ERROR_WRITE_FAULT;
        return false;
      }
      return true;
    }
  }
  return false;
}
