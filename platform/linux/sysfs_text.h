// The small text files of sysfs and /proc that the drive map and the drive
// checks read, through the system-call table (so tests can stand in for them).
#pragma once

#include <cstdint>
#include <string>

namespace sysfs {

// sysfs counts a block device's size in 512-byte units, whatever its sector size.
constexpr std::uint64_t kSizeUnit = 512;

// The first line of a small text file, without its line break; false when
// the file cannot be read.
bool readFirstLine(const std::string& path, std::string* line);

}  // namespace sysfs
