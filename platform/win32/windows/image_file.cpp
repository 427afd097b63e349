// Windows: image files of a 1.44 MB disk, checked, held and written.
#include "platform/win32/windows/image_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/lastcause.h"
#include "support/disk_geometry.h"
#include "support/thousands.h"

namespace {
constexpr std::uint64_t kDiskBytes = kFloppy1440.diskBytes();
constexpr BYTE kFormatFiller = 0xF6;  // what a formatted sector holds

// The system's words for an error, after the path: "the process cannot
// access the file ... (C:\disk.img)".
std::string systemCause(DWORD error, const std::string& path) {
  SetLastError(error);
  std::string words = win32_lastcause();
  return words + " (" + path + ")";
}

// \\.\ names a device, \\?\GLOBALROOT\ one too; \\?\C:\... and \\?\UNC\...
// are long forms of plain paths.
bool devicePath(const std::string& path) {
  const auto starts = [&](const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      char c = path[i];
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts("\\\\.\\") || starts("\\\\?\\GLOBALROOT")) return true;
  return false;
}

// The folder a new file would go in: "." for a bare name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
  return path.substr(0, slash + 1);
}

std::string sizeCause(const std::string& path, std::uint64_t bytes) {
  return path + " holds " + groupThousands(bytes) + " bytes, a 1.44 MB disk holds " + groupThousands(kDiskBytes);
}

void refuse(DriveEntry& target, std::string words, std::string cause = std::string()) {
  target.cause = cause.empty() ? target.path + " is " + words : std::move(cause);
  target.refusal = std::move(words);
}

// Opens an existing plain file as the job will, without sharing, and tries
// its lock: what another program holds shows here. Let go at once.
void probeInUse(DriveEntry& target, bool readOnly) {
  const HANDLE file = CreateFileA(target.path.c_str(), readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      refuse(target, "in use by another program");
    else if (error == ERROR_ACCESS_DENIED)
      refuse(target, "no permission", "no permission to write " + target.path + ": choose a file you may write");
    else
      refuse(target, "cannot be opened", systemCause(error, target.path));
    return;
  }
  OVERLAPPED whole = {};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  else
    refuse(target, "in use by another program");
  CloseHandle(file);
}
}  // namespace

DriveEntry win32_describepath(const DrivePath& where) {
  DriveEntry target;
  target.path = where.path;
  target.kind = DriveKind::kImageFile;
  if (devicePath(where.path)) {
    target.kind = DriveKind::kOtherFile;
    refuse(target, "not a disk or an image file");
    return target;
  }
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  if (!GetFileAttributesExA(where.path.c_str(), GetFileExInfoStandard, &info)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && where.named) {
      // Made blank when written, if the folder it is to go in exists.
      const std::string folder = folderOf(where.path);
      const DWORD attributes = GetFileAttributesA(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        refuse(target, "folder not found", "the folder " + folder + " does not exist");
      else
        target.missing = true;
    } else if (error == ERROR_FILE_NOT_FOUND) {
      refuse(target, "not found", where.path + " does not exist");
    } else if (error == ERROR_PATH_NOT_FOUND) {
      refuse(target, "folder not found", "the folder " + folderOf(where.path) + " does not exist");
    } else if (error == ERROR_ACCESS_DENIED) {
      refuse(target, "no access", "no permission to reach " + where.path + ": a folder on its way may not be entered");
    } else {
      refuse(target, "cannot be opened", systemCause(error, where.path));
    }
    return target;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    target.kind = DriveKind::kFolder;
    refuse(target, "a folder");
    return target;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    target.kind = DriveKind::kOtherFile;
    refuse(target, "not a disk or an image file");
    return target;
  }
  target.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (target.size != kDiskBytes) {
    refuse(target, "not a 1.44 MB disk (" + groupThousands(target.size) + " bytes)",
           sizeCause(target.path, target.size));
    return target;
  }
  const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  probeInUse(target, readOnly);
  if (target.refusal.empty() && readOnly)
    refuse(target, "read-only",
           target.path + " is read-only: allow writing (clear Read-only in its Properties) or choose another file");
  return target;
}

bool Win32ImageFile::fail(DWORD error, std::string cause) {
  error_ = error;
  cause_ = cause.empty() ? systemCause(error, path_) : std::move(cause);
  SetLastError(error);
  return false;
}

bool Win32ImageFile::open() {
  if (isOpen()) return fail(ERROR_INVALID_FUNCTION);
  const DriveEntry checked = win32_describepath(DrivePath{path_, true});
  if (!checked.refusal.empty()) {
    const DWORD error = checked.refusal == "in use by another program" ? ERROR_SHARING_VIOLATION
                        : checked.kind == DriveKind::kImageFile && checked.size && checked.size != kDiskBytes
                            ? ERROR_UNRECOGNIZED_MEDIA
                            : ERROR_ACCESS_DENIED;
    return fail(error, checked.cause);
  }
  // Made only when it is still missing: a file that appeared since is
  // opened as it stands, under the checks below.
  HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            checked.missing ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool made = checked.missing && file != INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE && checked.missing && GetLastError() == ERROR_FILE_EXISTS)
    file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      return fail(error, path_ + " is in use by another program");
    return fail(error);
  }
  handle_ = file;
  created_ = made;
  written_ = false;
  // What was checked by name is checked again on what was opened.
  LARGE_INTEGER size = {};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    close();
    return fail(ERROR_ACCESS_DENIED, path_ + " is not a disk or an image file");
  }
  if (made) {
    LARGE_INTEGER end = {};
    end.QuadPart = static_cast<LONGLONG>(kDiskBytes);
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      const DWORD error = GetLastError();
      close();
      return fail(error);
    }
  } else if (static_cast<std::uint64_t>(size.QuadPart) != kDiskBytes) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(size.QuadPart);
    close();
    return fail(ERROR_UNRECOGNIZED_MEDIA, sizeCause(path_, bytes));
  }
  OVERLAPPED whole = {};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    close();
    return fail(error, path_ + " is in use by another program");
  }
  locked_ = true;
  return true;
}

bool Win32ImageFile::openForReading() {
  if (isOpen()) return fail(ERROR_INVALID_FUNCTION);
  if (devicePath(path_)) return fail(ERROR_ACCESS_DENIED, path_ + " is not a disk or an image file");
  const HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return fail(error, path_ + " is in use by another program");
    if (error == ERROR_FILE_NOT_FOUND) return fail(error, path_ + " does not exist");
    return fail(error);
  }
  handle_ = file;
  created_ = written_ = false;
  LARGE_INTEGER size = {};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    close();
    return fail(ERROR_ACCESS_DENIED, path_ + " is not a disk or an image file");
  }
  if (static_cast<std::uint64_t>(size.QuadPart) != kDiskBytes) {
    close();
    return fail(ERROR_UNRECOGNIZED_MEDIA, sizeCause(path_, static_cast<std::uint64_t>(size.QuadPart)));
  }
  OVERLAPPED whole = {};
  if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    close();
    return fail(error, path_ + " is in use by another program");
  }
  locked_ = true;
  return true;
}

void Win32ImageFile::close() {
  if (!isOpen()) return;
  if (locked_) {
    OVERLAPPED whole = {};
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    locked_ = false;
  }
  CloseHandle(handle_);
  handle_ = nullptr;
  // Nothing written: the file this job made goes again, so no blank disk
  // is left where the user asked for one with the image.
  if (created_ && !written_) DeleteFileA(path_.c_str());
  created_ = written_ = false;
}

bool Win32ImageFile::seek(std::uint64_t offset) {
  LARGE_INTEGER at = {};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) != 0;
}

bool Win32ImageFile::write(std::uint64_t offset, const void* buffer, std::uint32_t size) {
  if (!isOpen()) return fail(ERROR_INVALID_HANDLE);
  if (offset + size > kDiskBytes) return fail(ERROR_INVALID_PARAMETER);
  if (!seek(offset)) return fail(GetLastError());
  DWORD moved = 0;
  written_ = true;  // even a write that fails may have changed the file
  if (!WriteFile(handle_, buffer, size, &moved, nullptr)) return fail(GetLastError());
  if (moved != size) return fail(ERROR_DISK_FULL);
  // To the disk before it is read back, as a drive's write would be.
  if (!FlushFileBuffers(handle_)) return fail(GetLastError());
  std::vector<BYTE> back(size);
  if (!read(offset, back.data(), size)) return false;
  if (std::memcmp(back.data(), buffer, size) != 0) {
    error_ = 0;
    cause_.clear();  // a read-back that differs is no failure of a call
    SetLastError(ERROR_SUCCESS);
    return false;
  }
  return true;
}

bool Win32ImageFile::read(std::uint64_t offset, void* buffer, std::uint32_t size) {
  if (!isOpen()) return fail(ERROR_INVALID_HANDLE);
  if (offset + size > kDiskBytes) return fail(ERROR_INVALID_PARAMETER);
  if (!seek(offset)) return fail(GetLastError());
  DWORD moved = 0;
  if (!ReadFile(handle_, buffer, size, &moved, nullptr)) return fail(GetLastError());
  if (moved != size) return fail(ERROR_HANDLE_EOF);
  return true;
}

bool Win32ImageFile::formatTrack(std::uint64_t offset, std::uint32_t size) {
  const std::vector<BYTE> filler(size, kFormatFiller);
  return write(offset, filler.data(), size);
}
