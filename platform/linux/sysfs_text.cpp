#include "platform/linux/sysfs_text.h"

#include "platform/linux/syscalls.h"

namespace sysfs {

bool readFirstLine(const std::string& path, std::string* line) {
  std::string text;
  if (!linux_syscalls().readText(path, &text)) return false;
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  *line = text;
  return true;
}

}  // namespace sysfs
