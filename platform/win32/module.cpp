#include "platform/win32/module.h"

#include <unistd.h>

#include <cstring>
#include <vector>

namespace {
std::string& overridePath() {
  static std::string path;
  return path;
}

std::string readSelfExe() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace

std::string win32_modulepath() {
  if (!overridePath().empty()) return overridePath();
  static const std::string self = readSelfExe();
  return self;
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
