// Writes the archive that travels at the end of a host file:
//   host prefix | member streams | directory | "VkCMP4" trailer | "VkCRCL" trailer
// Every offset in it is absolute from the start of the file.
#pragma once

#include <cstdint>
#include <string>

struct PackMember {
  std::string name;
  std::uint32_t localTime = 0xFFFFFFFFu;  // seconds since 1990-01-01 00:00:00
  std::uint32_t utcTime = 0xFFFFFFFFu;
  std::uint32_t attributes = 0;
  std::string data;  // the member's uncompressed bytes
};

// The length of the host prefix of file: everything in front of an archive
// that it already carries (and in front of a whole-file CRC trailer). False,
// with a reason, when an archive trailer is there but its offsets do not fit
// the file.
bool pack_hostlength(const std::string& file, std::uint32_t& hostLength, std::string& error);

// prefix followed by a one-member "VkCMP4" archive and a whole-file CRC
// trailer. False, with a reason, when the result would not fit the archive's
// 32-bit offsets.
bool pack_archive(const std::string& prefix, const PackMember& member, std::string& out, std::string& error);
