#include "platform/win32/module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {
constexpr const char* kSelf = "/proc/self/exe";
constexpr const char kDeletedMark[] = " (deleted)";

std::string& overridePath() {
  static std::string path;
  return path;
}

// The kernel names a removed or replaced executable "PATH (deleted)"; the
// mark is no part of the name, unless a file of that very name is running.
std::string withoutDeletedMark(const std::string& path) {
  const std::size_t mark = sizeof kDeletedMark - 1;
  if (path.size() <= mark || path.compare(path.size() - mark, mark, kDeletedMark) != 0) return path;
  struct stat named = {}, running = {};
  if (stat(path.c_str(), &named) == 0 && stat(kSelf, &running) == 0 && named.st_dev == running.st_dev &&
      named.st_ino == running.st_ino)
    return path;
  return path.substr(0, path.size() - mark);
}

std::string readSelfExe() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink(kSelf, buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size())
      return withoutDeletedMark(std::string(buffer.data(), static_cast<size_t>(n)));
    buffer.resize(buffer.size() * 2);
  }
}

const std::string& startupPath() {
  static const std::string path = readSelfExe();
  return path;
}
// Read when the program loads, before anything can have moved the file.
[[maybe_unused]] const bool readAtLoad = !startupPath().empty();
}  // namespace

std::string win32_modulepath() {
  if (!overridePath().empty()) return overridePath();
  return startupPath();
}

std::string win32_moduleimage() {
  if (!overridePath().empty()) return overridePath();
  return kSelf;
}

void win32_setmodulepath_for_testing(const std::string& path) { overridePath() = path; }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const std::string path = win32_modulepath();
  if (path.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  const size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}
