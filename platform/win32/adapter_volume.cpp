#include "platform/win32/adapter_volume.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/linux/drive_check.h"
#include "platform/linux/flux_find.h"
#include "platform/linux/syscalls.h"
#include "platform/win32/disk_requests.h"
#include "platform/win32/errors.h"
#include "platform/win32/kernel.h"
#include "support/disk_geometry.h"

namespace {

constexpr DiskGeometry kDisk = kFloppy1440;
constexpr std::size_t kTrackBytes = kDisk.trackBytes();
constexpr std::uint64_t kDiskBytes = kDisk.diskBytes();

using Track = std::vector<std::uint8_t>;

class AdapterVolume : public KernelObject {
 public:
  AdapterVolume(std::unique_ptr<AdapterDisk> disk, bool write) : disk_(std::move(disk)), writable_(write) {}
  ~AdapterVolume() override { formatPending(); }

  BOOL read(void* buffer, DWORD size, DWORD* done) override {
    *done = 0;
    if (size % kDisk.sectorSize || position_ % kDisk.sectorSize) return fail(ERROR_INVALID_PARAMETER);
    if (size > kDiskBytes - position_) size = static_cast<DWORD>(kDiskBytes - position_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (*done < size) {
      const unsigned track = static_cast<unsigned>(position_ / kTrackBytes);
      const std::size_t at = static_cast<std::size_t>(position_ % kTrackBytes);
      const std::size_t chunk = std::min<std::size_t>(size - *done, kTrackBytes - at);
      if (!readTrack(track)) return FALSE;
      // A track that reads only in part: the sectors asked for may be whole.
      for (std::size_t s = at / kDisk.sectorSize; s < (at + chunk) / kDisk.sectorSize; ++s)
        if (!lastGood_[s]) return failOn(lastError_, lastCause_);
      std::memcpy(out + *done, last_.data() + at, chunk);
      *done += static_cast<DWORD>(chunk);
      position_ += chunk;
    }
    return TRUE;
  }

  BOOL write(const void* buffer, DWORD size, DWORD* done) override {
    *done = 0;
    if (size % kDisk.sectorSize || position_ % kDisk.sectorSize) return fail(ERROR_INVALID_PARAMETER);
    if (!writable_) return fail(ERROR_ACCESS_DENIED);
    if (size > kDiskBytes - position_) return failOn(ENOSPC, "beyond the end of the disk");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (*done < size) {
      const unsigned track = static_cast<unsigned>(position_ / kTrackBytes);
      const std::size_t at = static_cast<std::size_t>(position_ % kTrackBytes);
      const std::size_t chunk = std::min<std::size_t>(size - *done, kTrackBytes - at);
      Track data;
      if (chunk < kTrackBytes && !trackBefore(track, &data)) return FALSE;
      data.resize(kTrackBytes);
      std::memcpy(data.data() + at, in + *done, chunk);
      if (!writeTrack(track, data)) return FALSE;
      *done += static_cast<DWORD>(chunk);
      position_ += chunk;
    }
    return TRUE;
  }

  DWORD seek(LONG distance) override {
    if (distance < 0) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return INVALID_SET_FILE_POINTER;
    }
    if (static_cast<std::uint64_t>(distance) > kDiskBytes) {
      failOn(ESPIPE, "");
      return INVALID_SET_FILE_POINTER;
    }
    position_ = static_cast<std::uint64_t>(distance);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(distance);
  }

  BOOL control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    *returned = 0;
    switch (code) {
      case FSCTL_LOCK_VOLUME: locked_ = true; return TRUE;  // held exclusively since it was opened
      case FSCTL_DISMOUNT_VOLUME: return formatPending();
      case FSCTL_UNLOCK_VOLUME:
        if (!locked_) return fail(ERROR_NOT_LOCKED);
        locked_ = false;
        return formatPending();
      case IOCTL_DISK_FORMAT_TRACKS_EX: return formatTracks(in, inSize, out, outSize, returned);
      default: return fail(ERROR_INVALID_FUNCTION);
    }
  }

 private:
  static BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
  }
  BOOL failOn(int error, const std::string& words) {
    const std::string where = disk_->name();
    win32_setlastcause(win32_errorfromerrno(error), words.empty() ? where : words + " (" + where + ")");
    errno = error;
    return FALSE;
  }

  static unsigned cylinderOf(unsigned track) { return track / kDisk.heads; }
  static unsigned headOf(unsigned track) { return track % kDisk.heads; }

  // The track from the medium, unless it is the one last read or written.
  bool readTrack(unsigned track) {
    if (lastTrack_ == static_cast<int>(track)) return true;
    last_.assign(kTrackBytes, 0);
    lastError_ = disk_->readTrack(cylinderOf(track), headOf(track), last_.data(), &lastGood_);
    lastCause_ = disk_->cause();
    lastTrack_ = static_cast<int>(track);
    // Gone or not answering: nothing of it can be read.
    if (lastError_ && lastError_ != EIO) {
      lastTrack_ = -1;
      return failOn(lastError_, lastCause_);
    }
    return true;
  }

  // What a track holds before part of it is written: what this volume wrote
  // there, the filler of a format, or what the medium holds (all of it).
  bool trackBefore(unsigned track, Track* data) {
    const auto wrote = written_.find(track);
    if (wrote != written_.end()) {
      *data = wrote->second;
      return true;
    }
    if (pending_.count(track)) {
      data->assign(kTrackBytes, kDisk.filler);
      return true;
    }
    if (!readTrack(track)) return false;
    if (lastError_) return failOn(lastError_, "the track cannot be read to write part of it: " + lastCause_);
    *data = last_;
    return true;
  }

  bool writeTrack(unsigned track, const Track& data) {
    lastTrack_ = -1;
    written_.erase(track);
    if (const int error = disk_->writeTrack(cylinderOf(track), headOf(track), data.data()))
      return failOn(error, disk_->cause());
    pending_.erase(track);
    written_[track] = data;
    // The read-back that just checked it is what a read of it now gets.
    last_ = data;
    lastGood_.assign(kDisk.sectorsPerTrack, true);
    lastError_ = 0;
    lastTrack_ = static_cast<int>(track);
    return true;
  }

  BOOL formatTracks(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    constexpr DWORD kFixedPart = offsetof(FORMAT_EX_PARAMETERS_18, SectorNumber);
    FORMAT_EX_PARAMETERS_18 p{};
    (void)out;
    (void)outSize;
    if (!writable_) return fail(ERROR_ACCESS_DENIED);
    if (!in || inSize < kFixedPart) return fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&p, in, kFixedPart);
    if (p.MediaType != F3_1Pt44_512 || p.SectorsPerTrack != kDisk.sectorsPerTrack ||
        inSize < kFixedPart + kDisk.sectorsPerTrack * sizeof(WORD) || p.StartCylinderNumber > p.EndCylinderNumber ||
        p.EndCylinderNumber >= kDisk.cylinders || p.StartHeadNumber > p.EndHeadNumber || p.EndHeadNumber >= kDisk.heads)
      return fail(ERROR_INVALID_PARAMETER);
    // Every track is laid down with sectors 1 to 18 in order: the numbers
    // asked for must be those, once each.
    WORD numbers[kDisk.sectorsPerTrack];
    std::memcpy(numbers, static_cast<const BYTE*>(in) + kFixedPart, sizeof numbers);
    bool seen[kDisk.sectorsPerTrack + 1] = {};
    for (WORD number : numbers) {
      if (number < 1 || number > kDisk.sectorsPerTrack || seen[number]) return fail(ERROR_INVALID_PARAMETER);
      seen[number] = true;
    }
    for (DWORD c = p.StartCylinderNumber; c <= p.EndCylinderNumber; ++c)
      for (DWORD h = p.StartHeadNumber; h <= p.EndHeadNumber; ++h) {
        const unsigned track = c * kDisk.heads + h;
        pending_.insert(track);
        written_.erase(track);
      }
    *returned = 0;  // no bad tracks: the write that follows checks each one
    return TRUE;
  }

  // Formatted tracks that were not written since: the filler goes out now.
  BOOL formatPending() {
    while (!pending_.empty()) {
      const unsigned track = *pending_.begin();
      if (!writeTrack(track, Track(kTrackBytes, kDisk.filler))) {
        pending_.erase(track);
        return FALSE;
      }
    }
    return TRUE;
  }

  std::unique_ptr<AdapterDisk> disk_;
  bool writable_;
  bool locked_ = false;
  std::uint64_t position_ = 0;
  std::map<unsigned, Track> written_;  // tracks this volume wrote and read back
  std::set<unsigned> pending_;         // tracks formatted and not yet written
  // The track last read from the medium (or last written and read back).
  int lastTrack_ = -1;
  Track last_;
  std::vector<bool> lastGood_;
  int lastError_ = 0;
  std::string lastCause_;
};

}  // namespace

std::unique_ptr<KernelObject> win32_openadapter(std::unique_ptr<AdapterDisk> disk, bool write, int* error,
                                                std::string* cause) {
  if ((*error = disk->open(write)) != 0) {
    if (cause) *cause = disk->cause() + " (" + disk->name() + ")";
    return nullptr;
  }
  return std::make_unique<AdapterVolume>(std::move(disk), write);
}

std::unique_ptr<KernelObject> win32_openfluxtarget(const DrivePath& where, bool write, int* error, std::string* cause) {
  *error = 0;
  struct stat info;
  if (linux_syscalls().stat(where.path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return nullptr;
  const CheckedDrive checked = linux_checkdrive(where);
  if (!checked.accepted() || checked.kind != DriveKind::kFluxAdapter) {
    *error = checked.accepted() ? EACCES : checked.error;
    if (cause) *cause = checked.cause;
    return nullptr;
  }
  std::unique_ptr<AdapterDisk> disk = linux_openfluxdisk(where.path, 0, error, cause);
  if (!disk) return nullptr;
  return win32_openadapter(std::move(disk), write, error, cause);
}
