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

namespace ccf_io {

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
  if (faultHere() || !path) return nullptr;
  const HANDLE handle =
      CreateFileA(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

std::FILE* createExclusive(const char* path, unsigned mode) {
  if (faultHere() || !path) return nullptr;
  // Windows keeps no permission bits; a file without any write bit becomes
  // read-only once it is closed.
  const DWORD attributes = (mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return streamOf(handle, 0, "wb");
}

std::FILE* openReadWrite(const char* path) {
  return openRegular(path, GENERIC_READ | GENERIC_WRITE, 0, "r+b");
}

bool size(std::FILE* file, std::uint64_t& size) {
  if (faultHere()) return false;
  LARGE_INTEGER bytes{};
  if (!GetFileSizeEx(handleOf(file), &bytes) || bytes.QuadPart < 0) return false;
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

unsigned permissions(std::FILE* file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(file), &info)) return 0666;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}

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

std::size_t read(std::FILE* file, void* buffer, std::size_t count) {
  if (faultHere()) return 0;
  return std::fread(buffer, 1, count, file);
}

bool write(std::FILE* file, const void* buffer, std::size_t count) {
  if (faultHere()) return false;
  return std::fwrite(buffer, 1, count, file) == count;
}

bool sync(std::FILE* file) {
  if (faultHere()) return false;
  return std::fflush(file) == 0 && FlushFileBuffers(handleOf(file));
}

bool close(std::FILE*& file) {
  if (!file) return true;
  const bool failing = faultHere();
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return closed && !failing;
}

bool renameNoReplace(const char* from, const char* to) {
  if (faultHere()) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced;
  // write-through returns only once the rename is on the disk.
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove(const char* path) {
  if (faultHere()) return false;
  return DeleteFileA(path) != 0;
}

// The renames are written through already (MOVEFILE_WRITE_THROUGH); a folder
// cannot be flushed on its own here.
void syncFolder(const char*) {}

}  // namespace ccf_io
