// mkfloppy: lays out the demo boot floppy, a 1.44 MB FAT12 volume, from a boot
// sector and a few files. Every field is fixed, so the same input always gives
// the same 1,474,560 bytes; the image file's time is set to the volume's time.
//
//   mkfloppy --boot BOOTSECT.BIN --file NAME.EXT=PATH... --output FLOPPY.IMG

#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/disk_geometry.h"

namespace {

constexpr DiskGeometry kDisk = kFloppy1440;
constexpr int kSectorSize = kDisk.sectorSize;
constexpr int kSectors = kDisk.sectors();
constexpr int kFatSectors = 9;
constexpr int kFirstFat = 1;
constexpr int kFatCount = 2;
constexpr int kRootEntries = 224;
constexpr int kRootFirst = kFirstFat + kFatCount * kFatSectors;           // 19
constexpr int kDataFirst = kRootFirst + kRootEntries * 32 / kSectorSize;  // 33
constexpr int kClusters = kSectors - kDataFirst;

// The volume's time: 2026-01-01 12:00:00, also given to the image file (UTC).
constexpr std::uint16_t kDosDate = (2026 - 1980) << 9 | 1 << 5 | 1;
constexpr std::uint16_t kDosTime = 12 << 11;
constexpr time_t kFileTime = 1767268800;

struct Input {
  std::string name;  // 8.3, upper case
  std::vector<std::uint8_t> bytes;
};

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// "README.TXT" -> "README  TXT"; false for anything that is not a plain 8.3 name.
bool shortName(const std::string& name, char out[11]) {
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  std::memset(out, ' ', 11);
  for (std::size_t i = 0; i < base.size(); ++i) out[i] = base[i];
  for (std::size_t i = 0; i < ext.size(); ++i) out[8 + i] = ext[i];
  for (int i = 0; i < 11; ++i)
    if (!(std::isupper(static_cast<unsigned char>(out[i])) || std::isdigit(static_cast<unsigned char>(out[i])) ||
          out[i] == ' ' || out[i] == '_' || out[i] == '-'))
      return false;
  return true;
}

void put16(std::uint8_t* p, unsigned v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
unsigned get16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

void setFat(std::uint8_t* fat, unsigned cluster, unsigned value) {
  std::uint8_t* p = fat + cluster * 3 / 2;
  if (cluster & 1) {
    p[0] = static_cast<std::uint8_t>((p[0] & 0x0F) | (value << 4));
    p[1] = static_cast<std::uint8_t>(value >> 4);
  } else {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
  }
}

void directoryEntry(std::uint8_t* e, const char name[11], std::uint8_t attributes, unsigned cluster,
                    std::uint32_t size) {
  std::memcpy(e, name, 11);
  e[11] = attributes;
  put16(e + 14, kDosTime);  // created
  put16(e + 16, kDosDate);
  put16(e + 18, kDosDate);  // last access
  put16(e + 22, kDosTime);  // written
  put16(e + 24, kDosDate);
  put16(e + 26, cluster);
  put32(e + 28, size);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "mkfloppy: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bootPath, outPath;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--boot" || arg == "--output" || arg == "--file") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--boot") bootPath = value;
      if (arg == "--output") outPath = value;
      if (arg == "--file") {
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos) return fail("--file wants NAME.EXT=PATH, not " + value);
        files.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      }
    } else {
      return fail("usage: mkfloppy --boot BOOTSECT.BIN [--file NAME.EXT=PATH]... --output FLOPPY.IMG");
    }
  }
  if (bootPath.empty() || outPath.empty())
    return fail("usage: mkfloppy --boot BOOTSECT.BIN [--file NAME.EXT=PATH]... --output FLOPPY.IMG");

  std::vector<std::uint8_t> image(std::size_t(kSectors) * kSectorSize, 0);
  std::vector<std::uint8_t> boot;
  if (!readFile(bootPath, boot)) return fail("cannot read " + bootPath);
  if (boot.size() != kSectorSize || boot[510] != 0x55 || boot[511] != 0xAA)
    return fail(bootPath + " is not a 512-byte boot sector ending in 55 AA");
  if (get16(&boot[11]) != kSectorSize || get16(&boot[19]) != kSectors || boot[21] != kDisk.mediaByte ||
      get16(&boot[22]) != kFatSectors || get16(&boot[24]) != kDisk.sectorsPerTrack || get16(&boot[26]) != kDisk.heads ||
      get16(&boot[17]) != kRootEntries || boot[16] != kFatCount || boot[13] != 1 || get16(&boot[14]) != 1)
    return fail(bootPath + " does not describe a 1.44 MB FAT12 disk");
  std::memcpy(image.data(), boot.data(), kSectorSize);

  std::uint8_t* fat = &image[kFirstFat * kSectorSize];
  setFat(fat, 0, 0xF00 | kDisk.mediaByte);  // the media byte, then all ones
  setFat(fat, 1, 0xFFF);
  std::uint8_t* root = &image[kRootFirst * kSectorSize];
  char label[11];
  std::memcpy(label, &boot[43], 11);
  directoryEntry(root, label, 0x08, 0, 0);
  int entry = 1;
  unsigned cluster = 2;
  for (const auto& [name, path] : files) {
    char entryName[11];
    if (!shortName(name, entryName)) return fail(name + " is not an 8.3 name in capitals");
    std::vector<std::uint8_t> bytes;
    if (!readFile(path, bytes)) return fail("cannot read " + path);
    const unsigned clusters = static_cast<unsigned>((bytes.size() + kSectorSize - 1) / kSectorSize);
    if (entry >= kRootEntries || cluster - 2 + clusters > kClusters) return fail("the files do not fit on the disk");
    directoryEntry(root + 32 * entry++, entryName, 0x20, bytes.empty() ? 0 : cluster,
                   static_cast<std::uint32_t>(bytes.size()));
    for (unsigned k = 0; k < clusters; ++k) setFat(fat, cluster + k, k + 1 == clusters ? 0xFFF : cluster + k + 1);
    std::copy(bytes.begin(), bytes.end(), image.begin() + (kDataFirst + cluster - 2) * kSectorSize);
    cluster += clusters;
  }
  std::memcpy(&image[(kFirstFat + kFatSectors) * kSectorSize], fat, kFatSectors * kSectorSize);

  // A whole image or none: write beside the target, then rename over it.
  const std::string temp = outPath + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
      std::remove(temp.c_str());
      return fail("cannot write " + temp);
    }
  }
  const utimbuf times{kFileTime, kFileTime};
  if (utime(temp.c_str(), &times) != 0 || std::rename(temp.c_str(), outPath.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail("cannot write " + outPath);
  }
  return 0;
}
