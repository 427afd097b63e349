// The disk image stream of a 1.44 MB floppy image: every cylinder one codec
// stream of its own, then the CRC-32 of the whole image.
#pragma once

#include <cstdint>
#include <string>

std::string pack_diskstream(const std::uint8_t* image);  // kDiskImageBytes bytes
