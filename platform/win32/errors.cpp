#include "platform/win32/errors.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/win32/kernel.h"
#include "platform/win32/lastcause.h"

namespace {

struct Mapping {
  int error;
  DWORD code;
};

// What a Windows program would have been told for the same cause.
constexpr Mapping kTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENXIO, ERROR_NOT_READY},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ENODEV, ERROR_NOT_READY},
    {EMEDIUMTYPE, ERROR_UNRECOGNIZED_MEDIA},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_SHARING_VIOLATION},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_SEEK},
    {EIO, ERROR_IO_DEVICE},
    {ENOSPC, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOTTY, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EPROTO, ERROR_IO_DEVICE},
    {EBADF, ERROR_INVALID_HANDLE},
};

struct CodeWords {
  DWORD code;
  const char* words;
};

// For failures that come with no more than their code (a refused handle, an
// emulated request).
constexpr CodeWords kCodeWords[] = {
    {ERROR_INVALID_FUNCTION, "the device does not support this request"},
    {ERROR_FILE_NOT_FOUND, "no such drive or file"},
    {ERROR_PATH_NOT_FOUND, "the folder does not exist"},
    {ERROR_ACCESS_DENIED, "no permission"},
    {ERROR_INVALID_HANDLE, "the drive is not open"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_WRITE_PROTECT, "the disk is write-protected"},
    {ERROR_NOT_READY, "no disk in the drive"},
    {ERROR_SEEK, "the position is beyond the end of the disk"},
    {ERROR_WRITE_FAULT, "the drive cannot write"},
    {ERROR_READ_FAULT, "the drive cannot read"},
    {ERROR_GEN_FAILURE, "the device does not work"},
    {ERROR_SHARING_VIOLATION, "in use by another program"},
    {ERROR_NOT_SUPPORTED, "not supported by this device"},
    {ERROR_INVALID_PARAMETER, "a request the device does not accept"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_INSUFFICIENT_BUFFER, "more bad tracks than could be listed"},
    {ERROR_NEGATIVE_SEEK, "the position is before the start of the disk"},
    {ERROR_NOT_LOCKED, "the drive was not locked"},
    {ERROR_BUSY, "the drive is busy"},
    {ERROR_IO_DEVICE, "input/output error"},
    {ERROR_UNRECOGNIZED_MEDIA, "the disk is not a 1.44 MB disk"},
};

struct LastCause {
  DWORD code = ERROR_SUCCESS;
  std::string words;
};
thread_local LastCause g_lastCause;

}  // namespace

DWORD win32_errorfromerrno(int error) {
  for (const Mapping& m : kTable)
    if (m.error == error) return m.code;
  return ERROR_GEN_FAILURE;
}

std::string win32_errortext(DWORD code) {
  for (const CodeWords& w : kCodeWords)
    if (w.code == code) return w.words;
  return "error " + std::to_string(code);
}

void win32_setlastcause(DWORD code, std::string words) {
  SetLastError(code);
  g_lastCause.code = code;
  g_lastCause.words = std::move(words);
}

void win32_clearcause() {
  g_lastCause.code = ERROR_SUCCESS;
  g_lastCause.words.clear();
}

std::string win32_lastcause() {
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) return std::string();
  // Words recorded for another code belong to an earlier failure.
  if (g_lastCause.code == code && !g_lastCause.words.empty()) return g_lastCause.words;
  return win32_errortext(code);
}
