// Windows: the job's target. A drive letter is the floppy device object on
// the system's volume "\\.\A:"; an image file named by its path is held by
// the Windows image-file object (platform/win32/windows/image_file.h), under
// the rules the Linux drive layer gives image files.
#include <vector>

#include "app/job/floppy_target.h"
#include "platform/win32/kernel.h"
#include "platform/win32/lastcause.h"
#include "platform/win32/windows/image_file.h"

template <typename Operation>
bool FloppyTarget::keepError(Operation operation) {
  SetLastError(ERROR_SUCCESS);  // no words of an earlier failure
  if (operation()) return true;
  // Only a failed system call leaves a number and words; a read-back that
  // differs, or a format that found bad sectors, leaves none.
  cause_ = win32_lastcause();
  error_ = cause_.empty() ? 0 : static_cast<int>(GetLastError());
  if (cause_.empty() && disk_.status == CFD_FORMATFAILED) cause_ = "the drive reported bad sectors (" + name() + ")";
  return false;
}

bool FloppyTarget::keepFileError(bool ok) {
  if (ok) return true;
  cause_ = file_->lastCause();
  error_ = cause_.empty() ? 0 : static_cast<int>(file_->lastError());
  return false;
}

namespace {
constexpr std::uint64_t kSector = CFD_SECTORSIZE;

// A run of sectors that stays on one track of the disk, as the device
// object takes it.
bool withinTrack(std::uint32_t first, std::uint32_t count) {
  return count > 0 && first < CFD_SECTORS && first % CFD_SECTORSPERTRACK + count <= CFD_SECTORSPERTRACK;
}
}  // namespace

namespace {
// A target named by its path, not a letter: the image-file object holds it.
bool byPath(const DriveEntry& entry) { return entry.drive < 0 && !entry.id.empty(); }
}  // namespace

bool FloppyTarget::open() {
  if (byPath(entry_)) {
    file_ = std::make_shared<Win32ImageFile>(entry_.id);
    return keepFileError(file_->open());
  }
  return keepError([&] { return disk_.cfd_open(static_cast<BYTE>(entry_.drive)); });
}

bool FloppyTarget::openForReading() {
  if (byPath(entry_)) {
    file_ = std::make_shared<Win32ImageFile>(entry_.id);
    return keepFileError(file_->openForReading());
  }
  return keepError([&] { return disk_.cfd_open(static_cast<BYTE>(entry_.drive)); });
}

void FloppyTarget::close() {
  if (file_) file_->close();
  file_.reset();
  if (disk_.opened) disk_.cfd_close();
}

bool FloppyTarget::checkMedia() {
  if (!file_) return disk_.cfd_checkmedia();
  std::vector<std::uint8_t> sector(kSector);
  return readSectors(0, 1, sector.data()) && disk_.cfd_checkbootsector(sector.data());
}

bool FloppyTarget::prepareFormat() { return file_ ? true : disk_.cfd_prepareformat(); }

bool FloppyTarget::formatTrack(std::uint32_t cylinder, std::uint32_t head) {
  if (file_) {
    if (cylinder >= CFD_CYLINDERS || head >= CFD_HEADS) return false;
    return keepFileError(
        file_->formatTrack((cylinder * CFD_HEADS + head) * std::uint64_t{CFD_TRACKSIZE}, CFD_TRACKSIZE));
  }
  return keepError([&] { return disk_.cfd_formattrack(static_cast<BYTE>(cylinder), static_cast<BYTE>(head)); });
}

bool FloppyTarget::writeSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
  if (file_) return withinTrack(first, count) && keepFileError(file_->write(first * kSector, buffer, count * kSector));
  return keepError([&] { return disk_.cfd_writesectors(first, static_cast<WORD>(count), buffer); });
}

bool FloppyTarget::readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
  if (file_) return withinTrack(first, count) && keepFileError(file_->read(first * kSector, buffer, count * kSector));
  return keepError([&] { return disk_.cfd_readsectors(first, static_cast<WORD>(count), buffer); });
}

std::string FloppyTarget::name() const { return byPath(entry_) ? entry_.id : entry_.label; }
