#include "platform/win32/errors.h"

#include <cerrno>

#include "platform/win32/kernel.h"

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

}  // namespace

DWORD win32_errorfromerrno(int error) {
  for (const Mapping& m : kTable)
    if (m.error == error) return m.code;
  return ERROR_GEN_FAILURE;
}
