#include "platform/linux/medium.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "platform/linux/device_grant.h"
#include "platform/linux/drive_check.h"
#include "platform/linux/errno_text.h"
#include "platform/linux/syscalls.h"
#include "platform/linux/ufi.h"
#include "support/disk_geometry.h"
#include "support/leftovers.h"
#include "support/sudo_user.h"

namespace {

// The one medium this layer opens.
constexpr DiskGeometry kDisk = kFloppy1440;
constexpr std::uint64_t kDiskBytes = kDisk.diskBytes();
constexpr std::size_t kTrackBytes = kDisk.trackBytes();

constexpr std::size_t kPage = 4096;

// How long a failed USB drive is asked why: about 2 s in all.
constexpr int kAskAttempts = 10;
constexpr long kAskPauseMs = 200;
constexpr std::size_t kBounceSize = (kTrackBytes + kPage - 1) / kPage * kPage;

// The floppy driver's own 1.44 MB entry ("H1440"). A geometry that differs in
// any field (the "h1440" entry has other gaps and step rate) is not ours.
floppy_struct driverGeometry() {
  floppy_struct g{};
  g.size = kDisk.sectors();
  g.sect = kDisk.sectorsPerTrack;
  g.head = kDisk.heads;
  g.track = kDisk.cylinders;
  g.stretch = 0;  // one track a cylinder step: a 3.5-inch drive
  g.gap = kDisk.gap;
  g.rate = 0x00;   // 500 kbit/s, a high-density disk
  g.spec1 = 0xCF;  // step rate and head unload time of the drive
  g.fmt_gap = kDisk.formatGap;
  return g;
}

bool isDriverGeometry(const floppy_struct& g) {
  const floppy_struct want = driverGeometry();
  return g.size == want.size && g.sect == want.sect && g.head == want.head && g.track == want.track &&
         g.stretch == want.stretch && g.gap == want.gap && g.rate == want.rate && g.spec1 == want.spec1 &&
         g.fmt_gap == want.fmt_gap;
}

// Closes a descriptor unless it is handed on: refused targets are closed
// without a sync or a flush.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) linux_syscalls().close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A blank image: every byte 0. A file left half-made is removed. *made
// tells whether this call made it. Made by root through sudo in a folder
// of the user who ran it, it is that user's (as they would have made it).
int createBlankImage(const std::string& path, bool* made) {
  LinuxSyscalls& sys = linux_syscalls();
  *made = false;
  const int fd = sys.open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : errno;  // made meanwhile: the checks that follow judge it
  // Until the job writes to it, a program that ends early takes it away.
  leftovers_add(path.c_str());
  const std::size_t slash = path.find_last_of('/');
  const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const Descriptor folder(sys.open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder.get() >= 0) giveToSudoUser(folder.get(), fd);
  static const std::uint8_t zeros[64 * 1024] = {};
  std::uint64_t written = 0;
  int error = 0;
  while (!error && written < kDiskBytes) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, kDiskBytes - written));
    const ssize_t n = sys.write(fd, zeros, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = n < 0 ? errno : ENOSPC;
    else
      written += static_cast<std::uint64_t>(n);
  }
  if (!error && sys.fsync(fd) != 0) error = errno;
  sys.close(fd);
  if (error) {
    sys.unlink(path.c_str());
    leftovers_drop(path.c_str());
  } else {
    *made = true;
  }
  return error;
}

// Removes the file at path if it is still the one described by made.
void removeUnwritten(const std::string& path, const struct stat& made) {
  struct stat now;
  if (linux_syscalls().stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == made.st_dev &&
      now.st_ino == made.st_ino)
    linux_syscalls().unlink(path.c_str());
}

// A device is known by its number: the one the system opened for us
// (device_grant.h) may come through another node of it.
bool sameFile(int fd, const struct stat& checked) {
  struct stat now;
  if (linux_syscalls().fstat(fd, &now) != 0) return false;
  if (S_ISBLK(checked.st_mode)) return S_ISBLK(now.st_mode) && now.st_rdev == checked.st_rdev;
  return now.st_dev == checked.st_dev && now.st_ino == checked.st_ino && now.st_rdev == checked.st_rdev;
}

// flock plus a whole-file open-file-description lock: the first keeps out
// programs that flock (mtools, and every writer that follows the block-device
// locking convention of systemd), the second those that lock with fcntl, as
// qemu does. A device whose file system takes no record locks keeps the
// flock alone.
int lockMedium(int fd, bool write, bool device) {
  LinuxSyscalls& sys = linux_syscalls();
  if (sys.flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  struct flock lock {};
  lock.l_type = write ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;  // from 0 to the end, whatever it grows to
  if (sys.fcntlLock(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return EBUSY;
  return device && (errno == EINVAL || errno == ENOLCK) ? 0 : errno;
}

// A device control with the signals the program catches held back until it
// returns. The floppy driver waits for its controller interruptibly: a
// signal then cancels the request and resets the controller, and one that
// comes while the driver looks at the disk again (FDFLUSH) leaves the disk
// marked as changed, so that the next read or write fails. Held back, a stop
// asked for by the user is seen between tracks. A request interrupted all
// the same is made again. Signals of a fault in the program are never held.
int control(int fd, unsigned long request, void* argument) {
  sigset_t held, previous;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&held, fault);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  int result;
  do result = linux_syscalls().ioctl(fd, request, argument);
  while (result != 0 && errno == EINTR);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return result;
}

std::uint8_t* alignedTrackBuffer() { return static_cast<std::uint8_t*>(std::aligned_alloc(kPage, kBounceSize)); }

// The disk in a floppy drive, read once through a read-only claim: a disk
// the driver recognises as another format (a 720 KB disk) is refused; a disk
// it cannot read at all (blank) is fine, it will be formatted.
int probeFloppyDisk(const CheckedDrive& target) {
  LinuxSyscalls& sys = linux_syscalls();
  const Descriptor probe(target.reopen(O_RDONLY | O_EXCL | O_DIRECT | O_CLOEXEC | O_NOCTTY));
  if (probe.get() < 0) return errno;
  if (!sameFile(probe.get(), target.info)) return EBUSY;
  std::uint8_t* sector = alignedTrackBuffer();
  if (!sector) return ENOMEM;
  const bool readable = sys.pread(probe.get(), sector, kDisk.sectorSize, 0) == kDisk.sectorSize;
  std::free(sector);
  if (!readable) return 0;
  floppy_struct found{};
  if (control(probe.get(), FDGETPRM, &found) == 0 && found.size != driverGeometry().size) return EMEDIUMTYPE;
  return 0;
}

// A whole removable disk: its size as the driver reports it, read through a
// read-only claim before anything opens it for writing.
int probeDiskSize(const CheckedDrive& target) {
  const Descriptor probe(target.reopen(O_RDONLY | O_EXCL | O_CLOEXEC | O_NOCTTY));
  if (probe.get() < 0) return errno;
  std::uint64_t bytes = 0;
  if (!sameFile(probe.get(), target.info)) return EBUSY;
  if (control(probe.get(), BLKGETSIZE64, &bytes) != 0) return errno;
  return bytes == kDiskBytes ? 0 : EMEDIUMTYPE;
}

}  // namespace

void Medium::AlignedRelease::operator()(std::uint8_t* block) const { std::free(block); }

Medium::Medium(int fd, MediumKind kind, bool writable) : fd_(fd), kind_(kind), writable_(writable) {}

std::unique_ptr<Medium> Medium::open(const DrivePath& drive, bool write, int* error, std::string* cause) {
  std::string ignored;
  std::string& why = cause ? *cause : ignored;
  const CheckPurpose purpose = write ? CheckPurpose::kWrite : CheckPurpose::kRead;
  CheckedDrive target = linux_checkdrive(drive, purpose);
  bool made = false;
  if (target.missing) {
    if (!write) {
      *error = ENOENT;
      why = linux_errnocause(ENOENT, drive.path);
      return nullptr;
    }
    if ((*error = createBlankImage(drive.path, &made)) != 0) {
      why = linux_opencause(*error, drive.path, nullptr);
      return nullptr;
    }
    target = linux_checkdrive(drive, purpose);
    if (target.missing) {
      *error = ENOENT;
      why = linux_errnocause(ENOENT, drive.path);
      return nullptr;
    }
  }
  std::unique_ptr<Medium> medium = openChecked(target, write, error, why);
  if (made) {
    if (medium) {
      medium->made_ = true;
      medium->madePath_ = drive.path;
      medium->madeInfo_ = target.info;
    } else {
      removeUnwritten(drive.path, target.info);
      leftovers_drop(drive.path.c_str());
    }
  }
  return medium;
}

std::unique_ptr<Medium> Medium::openChecked(CheckedDrive& target, bool write, int* error, std::string& why) {
  if (!target.accepted() && !(target.writeDenied && !write)) {
    *error = target.error;
    why = target.cause;
    return nullptr;
  }

  MediumKind kind;
  int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  switch (target.kind) {
    case DriveKind::kImageFile: kind = MediumKind::kImageFile; break;
    case DriveKind::kFloppyDrive: kind = MediumKind::kFloppyDriver; break;
    case DriveKind::kUsbFloppy: kind = target.ufi ? MediumKind::kUfiDevice : MediumKind::kBlockDevice; break;
    default:
      *error = EACCES;
      why = linux_opencause(*error, target.path, &target.info);
      return nullptr;
  }
  // A device is probed before it is opened for writing.
  const auto probe = [&] {
    if (kind == MediumKind::kImageFile || !write) return 0;
    return kind == MediumKind::kFloppyDriver ? probeFloppyDisk(target) : probeDiskSize(target);
  };
  // A device the user may not open: the system may open it for us
  // (device_grant.h), and what it gave is probed and used from then on.
  // When it was asked and said no, its words are the cause.
  std::string refusal;
  const auto granted = [&](int failure) {
    if (failure != EACCES && failure != EPERM) return false;
    *error = linux_grantdevice(target, write, failure, &refusal);
    return *error == 0;
  };
  const auto fail = [&](int failure) {
    *error = failure;
    // Only reading was asked for: what is missing is the right to read.
    const bool unreadable = !write && (failure == EACCES || failure == EPERM);
    why = !refusal.empty() ? refusal
          : unreadable     ? "no permission to read " + target.path
                           : linux_opencause(failure, target.path, &target.info);
    return nullptr;
  };
  *error = probe();
  if (granted(*error)) *error = probe();
  if (*error) return fail(*error);
  // O_EXCL without O_CREAT claims a block device for this open alone: it
  // fails when the device is mounted or claimed elsewhere. Reading only
  // claims nothing, so a writer at work is not disturbed.
  if (kind != MediumKind::kImageFile) flags |= O_DIRECT | (write ? O_EXCL : 0);
  int opened = target.reopen(flags);
  if (opened < 0) {
    const int failure = errno;
    if (target.grantedFd >= 0 || kind == MediumKind::kImageFile || !granted(failure))
      return fail(*error ? *error : failure);
    if ((opened = target.reopen(flags)) < 0) return fail(errno);
  }
  Descriptor fd(opened);
  if (!sameFile(fd.get(), target.info)) {
    *error = EBUSY;
    why = target.path + " was replaced while it was being opened";
    return nullptr;
  }
  if ((*error = lockMedium(fd.get(), write, kind != MediumKind::kImageFile)) != 0) {
    why = linux_opencause(*error, target.path, &target.info);
    return nullptr;
  }
  return std::unique_ptr<Medium>(new Medium(fd.release(), kind, write));
}

Medium::~Medium() {
  if (writable_) flush();
  // A blank image this open made, and nothing written to it: it goes, so a
  // job that ends before its first cylinder leaves no file of zeros behind.
  // Still held, and only if the name still stands for that very file.
  if (made_ && !anyWritten_) removeUnwritten(madePath_, madeInfo_);
  if (made_) leftovers_drop(madePath_.c_str());
  linux_syscalls().close(fd_);  // ends the claim or the locks
}

// A blank image this open made holds the job's bytes from now on: it stays,
// whatever happens.
void Medium::markWritten() {
  if (made_ && !anyWritten_) leftovers_drop(madePath_.c_str());
  written_ = anyWritten_ = true;
}

// Once the job has put anything on the disk (or, reading only, read from
// it), the disk is the job's: a disk change the drive reports then means
// another disk, and the command fails instead of going on with it.
UfiDiskChange Medium::diskChange() const {
  return anyWritten_ || (!writable_ && anyRead_) ? UfiDiskChange::kFail : UfiDiskChange::kSendAgain;
}

int Medium::seek(std::uint64_t offset) {
  if (offset > kDiskBytes) return ESPIPE;
  if (linux_syscalls().lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  position_ = offset;
  return 0;
}

// What was written reaches the medium before it is read back: write-back
// errors of an image file show here, and the floppy driver forgets the track
// it keeps in its own buffer only after that.
int Medium::syncForReadBack() {
  LinuxSyscalls& sys = linux_syscalls();
  if (sys.fdatasync(fd_) != 0) return errno;
  if (kind_ == MediumKind::kFloppyDriver && control(fd_, FDFLUSH, nullptr) != 0) return errno;
  written_ = false;
  return 0;
}

int Medium::read(void* buffer, std::size_t size, std::size_t* done) {
  *done = 0;
  cause_.clear();
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kDiskBytes - position_));
  if (written_) {
    if (const int error = syncForReadBack()) return error;
  }
  if (kind_ == MediumKind::kUfiDevice && size % kDisk.sectorSize == 0 && position_ % kDisk.sectorSize == 0)
    return readUfiMedium(buffer, size, done);
  return explain(transfer(buffer, size, done, false));
}

// A USB floppy drive may answer a read from the track it holds in its own
// buffer, which is what was sent to it, not what reached the disk: reads
// ask for the medium itself (FUA), one request per track.
int Medium::readUfiMedium(void* buffer, std::size_t size, std::size_t* done) {
  while (*done < size) {
    const std::size_t trackLeft = kTrackBytes - static_cast<std::size_t>(position_ % kTrackBytes);
    const std::size_t chunk = std::min(size - *done, trackLeft);
    const UfiResult result = ufi_readmedium(fd_, static_cast<std::uint32_t>(position_ / kDisk.sectorSize),
                                            static_cast<std::uint32_t>(chunk / kDisk.sectorSize),
                                            static_cast<std::uint8_t*>(buffer) + *done, diskChange());
    if (result.error) {
      cause_ = result.cause;
      return result.error;
    }
    anyRead_ = true;
    *done += chunk;
    position_ += chunk;
  }
  return 0;
}

// A failed transfer on a USB drive: the drive is asked why, so that a drive
// that was unplugged or has lost its disk is named as the cause.
int Medium::explain(int error) {
  if (!error || (kind_ != MediumKind::kUfiDevice && kind_ != MediumKind::kBlockDevice)) return error;
  // An unplugged drive leaves the open device node behind, but the kernel
  // takes its disk out of sysfs, a moment after the transfers fail: while
  // the drive does not answer at all, it is asked again for a little while.
  LinuxSyscalls& sys = linux_syscalls();
  struct stat info;
  if (sys.fstat(fd_, &info) != 0 || !S_ISBLK(info.st_mode)) return error;
  const std::string sysfsSize =
      "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)) + "/size";
  UfiResult answer;
  for (int attempt = 0;; ++attempt) {
    std::string size;
    if (!sys.readText(sysfsSize, &size)) {
      cause_ = "the drive was disconnected";
      return ENODEV;
    }
    answer = ufi_askdrive(fd_);
    if (!answer.transport || attempt == kAskAttempts - 1) break;
    const struct timespec pause = {0, kAskPauseMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  if (!answer.error || answer.cause.empty()) return error;
  cause_ = answer.cause;
  return answer.error;
}

int Medium::write(const void* buffer, std::size_t size, std::size_t* done) {
  *done = 0;
  cause_.clear();
  if (!writable_) return EBADF;
  if (size > kDiskBytes - position_) return ENOSPC;
  return explain(transfer(const_cast<void*>(buffer), size, done, true));
}

// One request per track (or part of one): a run that spans tracks is split
// at the track boundary. Devices are opened for direct I/O, so a caller's
// buffer that is not sector-aligned goes through a page-aligned one of ours.
int Medium::transfer(void* buffer, std::size_t size, std::size_t* done, bool write) {
  LinuxSyscalls& sys = linux_syscalls();
  const bool direct = kind_ != MediumKind::kImageFile;
  while (*done < size) {
    const std::size_t trackLeft = kTrackBytes - static_cast<std::size_t>(position_ % kTrackBytes);
    const std::size_t chunk = std::min(size - *done, trackLeft);
    std::uint8_t* const at = static_cast<std::uint8_t*>(buffer) + *done;
    std::uint8_t* io = at;
    if (direct && reinterpret_cast<std::uintptr_t>(at) % kDisk.sectorSize != 0) {
      if (!bounce_) bounce_.reset(alignedTrackBuffer());
      if (!bounce_) return ENOMEM;
      io = bounce_.get();
      if (write) std::memcpy(io, at, chunk);
    }
    const ssize_t n = write ? sys.write(fd_, io, chunk) : sys.read(fd_, io, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // the end of the medium
    if (!write && io != at) std::memcpy(at, io, static_cast<std::size_t>(n));
    if (write) markWritten();
    *done += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int Medium::flush() {
  // Opened for reading only: nothing is pending, and the floppy driver
  // refuses FDFLUSH to a descriptor that cannot write (EPERM).
  if (!writable_) return 0;
  LinuxSyscalls& sys = linux_syscalls();
  if (sys.fsync(fd_) != 0) return errno;
  if (kind_ == MediumKind::kFloppyDriver && control(fd_, FDFLUSH, nullptr) != 0) return errno;
  written_ = false;
  return 0;
}

// A track "formatted" the way an image file or a device without a track
// format can be: its sectors written with the filler byte.
int Medium::fillTrack(unsigned track) {
  if (!bounce_) bounce_.reset(alignedTrackBuffer());
  if (!bounce_) return ENOMEM;
  std::memset(bounce_.get(), kDisk.filler, kTrackBytes);
  markWritten();
  // A short write is followed by the rest, so that a full file system says
  // so (ENOSPC) instead of passing for a bad track.
  for (std::size_t done = 0; done < kTrackBytes;) {
    const ssize_t n = linux_syscalls().pwrite(fd_, bounce_.get() + done, kTrackBytes - done,
                                              static_cast<off_t>(track * kTrackBytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A blank disk gives the autodetecting driver no geometry to find, so the
// 1.44 MB one is set before the first format unless the driver has exactly it.
int Medium::setFloppyGeometry() {
  if (geometrySet_) return 0;
  floppy_struct current{};
  if (control(fd_, FDGETPRM, &current) != 0 || !isDriverGeometry(current)) {
    floppy_struct wanted = driverGeometry();
    if (control(fd_, FDSETPRM, &wanted) != 0) return errno;
  }
  geometrySet_ = true;
  return 0;
}

int Medium::formatFloppyTracks(unsigned firstCylinder, unsigned lastCylinder, unsigned firstHead, unsigned lastHead,
                               std::vector<std::uint16_t>* bad) {
  if (const int error = flush()) return error;
  if (const int error = setFloppyGeometry()) return error;
  if (control(fd_, FDFMTBEG, nullptr) != 0) return errno;
  written_ = true;
  int error = 0;
  for (unsigned cylinder = firstCylinder; !error && cylinder <= lastCylinder; ++cylinder)
    for (unsigned head = firstHead; !error && head <= lastHead; ++head) {
      format_descr track{};
      track.device = 0;  // the driver formats on the device of the descriptor
      track.head = head;
      track.track = cylinder;
      if (control(fd_, FDFMTTRK, &track) == 0) continue;
      if (errno == EIO)
        bad->push_back(static_cast<std::uint16_t>(cylinder * kDisk.heads + head));
      else
        error = errno;
    }
  if (control(fd_, FDFMTEND, nullptr) != 0 && !error) error = errno;
  return error;
}

int Medium::formatTracks(unsigned firstCylinder, unsigned lastCylinder, unsigned firstHead, unsigned lastHead,
                         std::vector<std::uint16_t>* bad) {
  cause_.clear();
  if (!writable_) return EBADF;
  if (firstCylinder > lastCylinder || lastCylinder >= kDisk.cylinders || firstHead > lastHead ||
      lastHead >= kDisk.heads)
    return EINVAL;
  if (kind_ == MediumKind::kFloppyDriver)
    return formatFloppyTracks(firstCylinder, lastCylinder, firstHead, lastHead, bad);
  for (unsigned cylinder = firstCylinder; cylinder <= lastCylinder; ++cylinder)
    for (unsigned head = firstHead; head <= lastHead; ++head) {
      if (kind_ == MediumKind::kUfiDevice) {
        // The drive formats the track itself; an error it answers fails the request.
        const UfiDiskChange change = diskChange();
        markWritten();
        const UfiResult result = ufi_formattrack(fd_, cylinder, head, change);
        if (result.error) {
          cause_ = result.cause;
          return result.error;
        }
        continue;
      }
      const int error = fillTrack(cylinder * kDisk.heads + head);
      if (error == EIO)
        bad->push_back(static_cast<std::uint16_t>(cylinder * kDisk.heads + head));
      else if (error)
        return error;
    }
  return 0;
}
