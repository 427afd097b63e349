#include "platform/win32/kernel.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/linux/drive_map.h"
#include "platform/linux/errno_text.h"
#include "platform/linux/medium.h"
#include "platform/win32/adapter_volume.h"
#include "platform/win32/errors.h"
#include "platform/win32/kernel_object.h"
#include "support/disk_geometry.h"

namespace {

// Windows 2000 (5.0, build 2195) and Windows 98 (4.10), as GetVersion packs them.
constexpr DWORD kVersionNT = 0x08930005u;
constexpr DWORD kVersion9x = 0xC0000A04u;
constexpr DWORD kSectorSize = kFloppy1440.sectorSize;

bool& family9x() {
  static bool on = false;
  return on;
}

thread_local DWORD g_lastError = ERROR_SUCCESS;

std::vector<std::string>*& traceRecord() {
  static std::vector<std::string>* record = nullptr;
  return record;
}
void trace(const std::string& line) {
  if (traceRecord()) traceRecord()->push_back(line);
}
std::string hex8(DWORD value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
// A failure on a medium, told with its errno text and the drive's path;
// errno keeps the layer's own number too.
BOOL failOn(const std::string& path, int error, const std::string& driveCause = std::string()) {
  // The drive's own words, when it said why, take the place of the errno text.
  win32_setlastcause(win32_errorfromerrno(error),
                     driveCause.empty() ? linux_errnocause(error, path) : driveCause + " (" + path + ")");
  errno = error;
  return FALSE;
}

// "\\.\A:" and "\\.\B:": the volume device of a floppy drive.
class Volume : public KernelObject {
 public:
  Volume(std::unique_ptr<Medium> medium, std::string path) : medium_(std::move(medium)), path_(std::move(path)) {}

  BOOL read(void* buffer, DWORD size, DWORD* done) override {
    *done = 0;
    if (size % kSectorSize || medium_->position() % kSectorSize) return fail(ERROR_INVALID_PARAMETER);
    std::size_t moved = 0;
    const int error = medium_->read(buffer, size, &moved);
    *done = static_cast<DWORD>(moved);
    return error ? failOn(path_, error, medium_->cause()) : TRUE;
  }

  BOOL write(const void* buffer, DWORD size, DWORD* done) override {
    *done = 0;
    if (size % kSectorSize || medium_->position() % kSectorSize) return fail(ERROR_INVALID_PARAMETER);
    std::size_t moved = 0;
    const int error = medium_->write(buffer, size, &moved);
    *done = static_cast<DWORD>(moved);
    return error ? failOn(path_, error, medium_->cause()) : TRUE;
  }

  DWORD seek(LONG distance) override {
    DWORD error = ERROR_SUCCESS;
    if (distance < 0)
      error = ERROR_NEGATIVE_SEEK;
    else if (const int why = medium_->seek(static_cast<std::uint64_t>(distance))) {
      failOn(path_, why);
      return INVALID_SET_FILE_POINTER;
    }
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return INVALID_SET_FILE_POINTER;
    }
    return static_cast<DWORD>(distance);
  }

  BOOL control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    *returned = 0;
    switch (code) {
      case FSCTL_LOCK_VOLUME:  // the exclusive hold is taken at open; pending writes go out
        if (const int error = medium_->flush()) return failOn(path_, error);
        locked_ = true;
        return TRUE;
      case FSCTL_DISMOUNT_VOLUME:
        if (const int error = medium_->flush()) return failOn(path_, error);
        return TRUE;
      case FSCTL_UNLOCK_VOLUME:
        if (!locked_) return fail(ERROR_NOT_LOCKED);
        locked_ = false;
        if (const int error = medium_->flush()) return failOn(path_, error);
        return TRUE;
      case IOCTL_DISK_FORMAT_TRACKS_EX: return formatTracks(in, inSize, out, outSize, returned);
      default: return fail(ERROR_INVALID_FUNCTION);
    }
  }

 private:
  BOOL formatTracks(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    constexpr DWORD kFixedPart = offsetof(FORMAT_EX_PARAMETERS_18, SectorNumber);
    FORMAT_EX_PARAMETERS_18 p{};
    if (!in || inSize < kFixedPart) return fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&p, in, kFixedPart);
    constexpr DWORD kSectorsPerTrack = kFloppy1440.sectorsPerTrack;
    if (p.MediaType != F3_1Pt44_512 || p.SectorsPerTrack != kSectorsPerTrack ||
        inSize < kFixedPart + kSectorsPerTrack * sizeof(WORD))
      return fail(ERROR_INVALID_PARAMETER);
    // The sector numbers laid down must be those of the 1.44 MB layout: 1 to 18, once each.
    WORD numbers[kSectorsPerTrack];
    std::memcpy(numbers, static_cast<const BYTE*>(in) + kFixedPart, sizeof numbers);
    bool seen[kSectorsPerTrack + 1] = {};
    for (WORD number : numbers) {
      if (number < 1 || number > kSectorsPerTrack || seen[number]) return fail(ERROR_INVALID_PARAMETER);
      seen[number] = true;
    }
    std::vector<WORD> bad;
    if (const int error =
            medium_->formatTracks(p.StartCylinderNumber, p.EndCylinderNumber, p.StartHeadNumber, p.EndHeadNumber, &bad))
      return failOn(path_, error, medium_->cause());
    // Bad tracks that do not fit the caller's list must not look like success.
    if (bad.size() * sizeof(BAD_TRACK_NUMBER) > outSize || (!out && !bad.empty()))
      return fail(ERROR_INSUFFICIENT_BUFFER);
    if (!bad.empty()) std::memcpy(out, bad.data(), bad.size() * sizeof(BAD_TRACK_NUMBER));
    *returned = static_cast<DWORD>(bad.size() * sizeof(BAD_TRACK_NUMBER));
    return TRUE;
  }

  std::unique_ptr<Medium> medium_;
  std::string path_;  // the device or image file, named in the words of a failure
  bool locked_ = false;
};

// Handle values are small numbers, never a pointer or INVALID_HANDLE_VALUE.
struct HandleTable {
  std::map<std::uintptr_t, std::unique_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x100;
};
HandleTable& handles() {
  static HandleTable table;
  return table;
}

KernelObject* lookup(HANDLE handle) {
  auto& objects = handles().objects;
  const auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == objects.end() ? nullptr : it->second.get();
}

HANDLE insert(std::unique_ptr<KernelObject> object) {
  HandleTable& table = handles();
  const std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

DWORD GetVersion() { return family9x() ? kVersion9x : kVersionNT; }
void win32_select9xfamily_for_testing(bool on) { family9x() = on; }

namespace {
Vwin32Opener& vwin32Opener() {
  static Vwin32Opener open = nullptr;
  return open;
}
}  // namespace

void win32_setvwin32device_for_testing(Vwin32Opener open) { vwin32Opener() = open; }
void win32_tracecalls_for_testing(std::vector<std::string>* record) { traceRecord() = record; }

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) {
  g_lastError = code;
  win32_clearcause();
}

BOOL KernelObject::read(void*, DWORD, DWORD*) { return fail(ERROR_INVALID_FUNCTION); }
BOOL KernelObject::write(const void*, DWORD, DWORD*) { return fail(ERROR_INVALID_FUNCTION); }
DWORD KernelObject::seek(LONG) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return INVALID_SET_FILE_POINTER;
}
BOOL KernelObject::control(DWORD, void*, DWORD, void*, DWORD, DWORD*) { return fail(ERROR_INVALID_FUNCTION); }

namespace {
// A checked target: the same checks and the same volume object for a letter
// and for a path. GENERIC_READ alone opens it for reading only: nothing is
// created and no writer is shut out.
HANDLE openTarget(const DrivePath& where, DWORD access) {
  if (!(access & (GENERIC_READ | GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Whatever the share mode, a drive is never shared with another writer.
  int error = 0;
  std::string cause;
  // A drive on a flux adapter (its tty) is driven as flux, track by track.
  if (std::unique_ptr<KernelObject> adapter =
          win32_openfluxtarget(where, (access & GENERIC_WRITE) != 0, &error, &cause))
    return insert(std::move(adapter));
  if (error) {
    win32_setlastcause(win32_errorfromerrno(error), cause);
    errno = error;
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<Medium> medium = Medium::open(where, (access & GENERIC_WRITE) != 0, &error, &cause);
  if (!medium) {
    win32_setlastcause(win32_errorfromerrno(error), cause);
    errno = error;
    return INVALID_HANDLE_VALUE;
  }
  return insert(std::make_unique<Volume>(std::move(medium), where.path));
}
}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  trace(std::string("CreateFileA ") + (name ? name : "(null)"));
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (sameName(name, "\\\\.\\vwin32")) {
    if (!family9x() || !vwin32Opener()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return insert(vwin32Opener()());
  }
  // The catalogue's ids (drive_catalogue.h): the two floppy volumes, or the
  // path of a target the user named, under the drive check; no other device
  // name opens anything.
  DrivePath path;
  if (!linux_targetpath(name, &path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // A path opened for writing is made blank only with OPEN_ALWAYS (a letter
  // stands for its volume, made as the drive map says).
  if (catalogue_driveof(name) < 0 && disposition == OPEN_EXISTING && (access & GENERIC_WRITE)) path.named = false;
  return openTarget(path, access);
}

BOOL CloseHandle(HANDLE handle) {
  trace("CloseHandle");
  auto& objects = handles().objects;
  const auto it = objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects.end()) return fail(ERROR_INVALID_HANDLE);
  std::unique_ptr<KernelObject> object = std::move(it->second);
  objects.erase(it);
  return TRUE;  // object goes here: the medium is flushed and released
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD size, DWORD* read, void* overlapped) {
  trace("ReadFile " + std::to_string(size));
  KernelObject* object = lookup(handle);
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (overlapped || !read || (!buffer && size)) return fail(ERROR_INVALID_PARAMETER);
  return object->read(buffer, size, read);
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD size, DWORD* written, void* overlapped) {
  trace("WriteFile " + std::to_string(size));
  KernelObject* object = lookup(handle);
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (overlapped || !written || (!buffer && size)) return fail(ERROR_INVALID_PARAMETER);
  return object->write(buffer, size, written);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  trace("SetFilePointer " + std::to_string(distance));
  KernelObject* object = lookup(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  if (method != FILE_BEGIN || (distanceHigh && *distanceHigh != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  return object->seek(distance);
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                     void* overlapped) {
  trace("DeviceIoControl " + hex8(code));
  KernelObject* object = lookup(handle);
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (overlapped) return fail(ERROR_INVALID_PARAMETER);
  DWORD ignored = 0;
  return object->control(code, in, inSize, out, outSize, returned ? returned : &ignored);
}
