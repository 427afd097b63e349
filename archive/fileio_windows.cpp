// Windows form of the archive's file operations: binary streams over handles
// that only ever name regular files, renames that never replace a file, and
// flushes that reach the disk.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "archive/fileio.h"
#include "archive/fileio_faults.h"
#include "archive/fileio_host.h"

namespace ccf_io::host {

namespace {
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// A C stream in binary mode over handle (taken over by the stream), or null
// with the handle closed.
std::FILE* streamOf(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (!file) _close(fd);
  return file;
}

// Opens an existing regular file and nothing else: folders fail to open
// without backup semantics, and devices, pipes and consoles are refused by
// their file type.
std::FILE* openRegular(const char* path, DWORD access, int flags, const char* mode) {
  if (!path) return nullptr;
  const HANDLE handle = CreateFileA(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return nullptr;
  }
  return streamOf(handle, flags, mode);
}
}  // namespace

std::FILE* openRead(const char* path) { return openRegular(path, GENERIC_READ, _O_RDONLY, "rb"); }

std::FILE* createExclusive(const char* path) {
  if (!path) return nullptr;
  const HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return streamOf(handle, 0, "w+b");
}

// No file without a name here: the temporary file is a named one.
std::FILE* createUnnamed(const char*) {
  errno = ENOTSUP;
  return nullptr;
}

bool linkIn(std::FILE*, const char*) { return false; }

std::FILE* openReadWrite(const char* path) { return openRegular(path, GENERIC_READ | GENERIC_WRITE, 0, "r+b"); }

bool size(std::FILE* file, std::uint64_t& size) {
  LARGE_INTEGER bytes{};
  if (!GetFileSizeEx(handleOf(file), &bytes) || bytes.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

namespace {
// Windows keeps no permission bits, only a read-only attribute.
void describe(const BY_HANDLE_FILE_INFORMATION& info, Identity& identity) {
  identity.exists = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  const std::uint64_t written =
      static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
  identity.modifiedSeconds = static_cast<std::int64_t>(written / 10000000);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(written % 10000000 * 100);
  identity.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}
}  // namespace

bool identify(std::FILE* file, Identity& identity) {
  identity = Identity();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(file), &info)) return false;
  describe(info, identity);
  return true;
}

bool identify(const char* path, Identity& identity) {
  identity = Identity();
  const HANDLE handle = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (known) describe(info, identity);
  return known;
}

bool resolve(const char* path, std::string& resolved) {
  if (!path) return false;
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full || GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) return false;
  resolved = full;
  return true;
}

unsigned defaultPermissions() { return 0666; }

bool setPermissions(const char* path, unsigned permissions) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const DWORD wanted =
      (permissions & 0222) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
  return wanted == attributes || SetFileAttributesA(path, wanted) != 0;
}

bool sync(std::FILE* file) { return std::fflush(file) == 0 && FlushFileBuffers(handleOf(file)); }

bool renameNoReplace(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced;
  // write-through returns only once the rename is on the disk.
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

// No exchange of two names here: the swap takes the renames.
Exchange exchange(const char*, const char*) { return Exchange::kUnsupported; }

// No second names here: the new file is renamed over the archive's name,
// or (a running program's file, which may be renamed but not replaced) the
// old file is renamed aside first.
Exchange link(const char*, const char*) { return Exchange::kUnsupported; }

bool renameOver(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool mayKeepOwner(const Identity&) { return true; }

bool remove(const char* path) { return DeleteFileA(path) != 0; }

// The renames are written through already (MOVEFILE_WRITE_THROUGH); a folder
// cannot be flushed on its own here.
void syncFolder(const char*) {}

// Owners and extended attributes are not carried over here: a rewritten file
// gets the folder's inherited security, as any new file there.
bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const Identity&) { return from && to; }

}  // namespace ccf_io::host

// Stream positions, the same for every file system.
namespace ccf_io {

bool seek(std::FILE* file, std::uint64_t offset) {
  if (faultHere()) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool seekEnd(std::FILE* file) {
  if (faultHere()) return false;
  return _fseeki64(file, 0, SEEK_END) == 0;
}

bool tell(std::FILE* file, std::uint64_t& position) {
  if (faultHere()) return false;
  const __int64 at = _ftelli64(file);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

}  // namespace ccf_io
