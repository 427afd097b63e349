// Reading a setup program the way setup.exe does: its own archive code opens
// the file, extracts member 1, and the disk image stream is decoded cylinder
// by cylinder with the codec, checking every block and the image's CRC-32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The information line of every member, as the archive gives it.
bool inspect_list(const std::string& path, std::vector<std::string>& lines, std::string& error);

struct DecodedDisk {
  std::string memberName;
  std::uint32_t memberSize = 0;
  std::uint32_t storedCrc = 0;
  std::uint32_t imageCrc = 0;
  std::string image;  // 1,474,560 bytes when decoding succeeded
};

// Decodes member 1 as a disk image stream; false, with what is wrong, when
// the archive, a block, the layout or the CRC-32 fails.
bool inspect_decode(const std::string& path, DecodedDisk& disk, std::string& error);
