#include "app/job/floppy_target.h"

#include <cerrno>

#include "platform/win32/kernel.h"
#include "platform/win32/lastcause.h"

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
  if (entry_.drive >= 0) return keepError([&] { return disk_.cfd_open(static_cast<BYTE>(entry_.drive)); });
  return keepError([&] { return disk_.cfd_opentarget(entry_.id.c_str(), true); });
}

// A letter too by its id: read only, where cfd_open would claim the drive.
bool FloppyTarget::openForReading() {
  return keepError([&] { return disk_.cfd_opentarget(entry_.id.c_str(), false); });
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

std::string FloppyTarget::name() const { return entry_.path.empty() ? entry_.label : entry_.path; }
