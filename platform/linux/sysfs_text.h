// The small text files of sysfs and /proc that the drive map and the drive
// checks read, through the system-call table (so tests can stand in for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sysfs {

// sysfs counts a block device's size in 512-byte units, whatever its sector size.
constexpr std::uint64_t kSizeUnit = 512;

// The first line of a small text file, without its line break; false when
// the file cannot be read.
bool readFirstLine(const std::string& path, std::string* line);

// Calls visit with each line of a table such as /proc/self/mountinfo or
// /proc/locks, without its line break, until visit returns true; whether one
// did.
template <typename Visit>
bool anyLine(const std::string& table, Visit visit) {
  for (std::size_t start = 0; start < table.size();) {
    std::size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    if (visit(table.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace sysfs
