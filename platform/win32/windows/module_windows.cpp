#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/module.h"

namespace {
std::string& overridePath() {
  static std::string path;
  return path;
}

// GetModuleFileNameA cuts a path that does not fit and says so only by
// filling the whole buffer: grow until it fits.
std::string readModulePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace

void win32_findmodule(int, char**) {}

std::string win32_modulepath() {
  if (!overridePath().empty()) return overridePath();
  static const std::string self = readModulePath();
  return self;
}

std::string win32_moduleimage() { return win32_modulepath(); }

std::string win32_moduleproblem() { return win32_modulepath().empty() ? "it cannot find its own file" : ""; }

void win32_setmodulepath_for_testing(const std::string& path) { overridePath() = path; }
