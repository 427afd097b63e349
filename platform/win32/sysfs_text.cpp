#include "platform/win32/sysfs_text.h"

#include "platform/win32/syscalls.h"

namespace sysfs {

bool readFirstLine(const std::string& path, std::string* line) {
  std::string text;
  if (!win32_syscalls().readText(path, &text)) return false;
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  *line = text;
  return true;
}

}  // namespace sysfs
