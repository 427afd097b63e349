#include "tests/app/disk_fixture.h"

#include "app/diskstream/diskstream.h"
#include "tests/archive_fixtures/archive_writer.h"

namespace disk_fixture {
namespace {
void put16(std::string& s, size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

std::string bootSector() {
  std::string sector(512, '\0');
  sector[0] = '\xEB', sector[1] = '\x3C', sector[2] = '\x90';
  sector.replace(3, 8, "TARNWELL");
  put16(sector, 0x0B, 512);   // bytes per sector
  sector[0x0D] = 1;           // sectors per cluster
  put16(sector, 0x0E, 1);     // reserved sectors
  sector[0x10] = 2;           // FATs
  put16(sector, 0x11, 224);   // root entries
  put16(sector, 0x13, 2880);  // total sectors
  sector[0x15] = '\xF0';      // media descriptor
  put16(sector, 0x16, 9);     // sectors per FAT
  put16(sector, 0x18, 18);    // sectors per track
  put16(sector, 0x1A, 2);     // heads
  sector[510] = '\x55', sector[511] = '\xAA';
  return sector;
}
}  // namespace

std::string sourceImage() {
  std::string image(kImageBytes, '\0');
  for (std::uint32_t i = 0; i < kImageBytes; ++i) {
    const std::uint32_t sector = i / 512;
    image[i] = static_cast<char>((sector * 7 + i % 512 + (sector >> 8)) & 0xFF);
  }
  image.replace(0, 512, bootSector());
  return image;
}

std::string driveImage(bool formatted) {
  if (!formatted) return std::string(kImageBytes, '\0');
  std::string image(kImageBytes, '\xF6');
  image.replace(0, 512, bootSector());
  return image;
}

std::vector<std::string> storedRecords(const std::string& image) {
  std::vector<std::string> records;
  for (unsigned c = 0; c < 80; ++c) {
    const std::string cylinder = cylinderOf(image, c);
    records.push_back(archive_fixtures::headerStream(2, cylinder, archive_fixtures::crc32(cylinder), kCylinderBytes));
  }
  return records;
}

std::string stream(const std::vector<std::string>& records, const std::string& image, std::uint32_t crcDelta) {
  return diskstream_build(records, archive_fixtures::crc32(image) ^ crcDelta);
}

std::string writeSetup(const std::string& path, const std::string& stream) {
  archive_fixtures::Archive archive;
  archive.host = std::string(
                     "\x7F"
                     "ELF host program of the test setup.exe\n",
                     40) +
                 std::string(1000, 'h');
  archive.members.push_back(archive_fixtures::storedMember("diskbldr.img", stream));
  archive_fixtures::writeFile(path, archive);
  return path;
}

std::string cylinderOf(const std::string& image, unsigned c) {
  return image.substr(static_cast<size_t>(c) * kCylinderBytes, kCylinderBytes);
}

}  // namespace disk_fixture
