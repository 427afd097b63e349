#include "app/job/floppy_target.h"

#include <cerrno>

#include "platform/win32/kernel.h"
#include "platform/win32/lastcause.h"

#ifndef _WIN32
#include "platform/linux/drive_map.h"
#endif

template <typename Operation>
bool FloppyTarget::keepError(Operation operation) {
  errno = 0;
  SetLastError(ERROR_SUCCESS);  // no words of an earlier failure
  if (operation()) return true;
  // Only a failed system call leaves a number and words; a read-back that
  // differs, or a format that found bad sectors, leaves none (errno may hold
  // a leftover of a call that went well, such as "file exists").
  cause_ = win32_lastcause();
  error_ = cause_.empty() ? 0 : errno;
  if (cause_.empty() && disk_.status == CFD_FORMATFAILED) error_ = EIO;  // a track with bad sectors
  return false;
}

bool FloppyTarget::open() {
#ifndef _WIN32
  if (byPath_) return keepError([&] { return disk_.cfd_opentarget(path_, true); });
#endif
  return keepError([&] { return disk_.cfd_open(drive_); });
}

bool FloppyTarget::openForReading() {
#ifndef _WIN32
  if (byPath_) return keepError([&] { return disk_.cfd_opentarget(path_, false); });
  DrivePath where;
  if (drive_ > 1 || !linux_drivepath(drive_, &where)) {
    error_ = ENOENT;
    return false;
  }
  return keepError([&] { return disk_.cfd_opentarget(where, false); });
#else
  return keepError([&] { return disk_.cfd_open(drive_); });
#endif
}

void FloppyTarget::close() {
  if (disk_.opened) disk_.cfd_close();
}

bool FloppyTarget::checkMedia() { return disk_.cfd_checkmedia(); }

bool FloppyTarget::prepareFormat() { return disk_.cfd_prepareformat(); }

bool FloppyTarget::formatTrack(std::uint32_t cylinder, std::uint32_t head) {
  return keepError([&] { return disk_.cfd_formattrack(static_cast<BYTE>(cylinder), static_cast<BYTE>(head)); });
}

bool FloppyTarget::writeSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
  return keepError([&] { return disk_.cfd_writesectors(first, static_cast<WORD>(count), buffer); });
}

bool FloppyTarget::readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
  return keepError([&] { return disk_.cfd_readsectors(first, static_cast<WORD>(count), buffer); });
}

std::string FloppyTarget::name() const {
#ifndef _WIN32
  if (byPath_) return path_.path;
  DrivePath where;
  if (drive_ <= 1 && linux_drivepath(drive_, &where)) return where.path;
#endif
  return drive_ <= 1 ? std::string(1, static_cast<char>('A' + drive_)) + ":" : std::string();
}
