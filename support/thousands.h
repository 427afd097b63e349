// Numbers as the program's messages show them: digits grouped by three with
// commas ("1,474,560"), in the drive list and in the drive check's refusals.
#pragma once

#include <cstdint>
#include <string>

inline std::string groupThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}
