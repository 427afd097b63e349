// Test material for the disk creation job: a 1.44 MB FAT12 image, its disk
// image stream of stored (method 2) blocks, a setup.exe made of a host file
// with the stream appended as member 1 of an archive, and drive image files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disk_fixture {

constexpr std::uint32_t kCylinderBytes = 18432;
constexpr std::uint32_t kImageBytes = 80 * kCylinderBytes;

// 2,880 sectors: a boot sector that passes the media check of a 1.44 MB disk,
// then sectors whose bytes tell their number.
std::string sourceImage();
// A drive's previous content: a 1.44 MB boot sector and every other byte the
// format filler 0xF6 (formatted = true), or every byte 0 (a blank medium).
std::string driveImage(bool formatted);

// The 80 records of the image, each one codec stream with the header framing
// and method 2 (stored).
std::vector<std::string> storedRecords(const std::string& image);
// The stream: signature, the records with their lengths, the CRC-32 of image
// (plus crcDelta, to damage it).
std::string stream(const std::vector<std::string>& records, const std::string& image, std::uint32_t crcDelta = 0);

// Writes a setup.exe: a host prefix with an archive appended whose member 1
// is "diskbldr.img" holding the stream. Returns its path.
std::string writeSetup(const std::string& path, const std::string& stream);

// The bytes of cylinder c of an image.
std::string cylinderOf(const std::string& image, unsigned c);

}  // namespace disk_fixture
