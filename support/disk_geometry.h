// The floppy medium the program writes, in one place: its geometry and the
// few values that go with it wherever a disk is laid out, formatted or
// checked (the floppy object, the Linux drive layer, the emulated BIOS, the
// disk image stream, the packer and the demo floppy). Every layer may
// include it: it needs nothing but <cstdint> and links nothing.
#pragma once

#include <cstdint>

struct DiskGeometry {
  std::uint32_t cylinders;
  std::uint32_t heads;
  std::uint32_t sectorsPerTrack;  // numbered 1 to sectorsPerTrack
  std::uint32_t sectorSize;       // bytes
  std::uint8_t gap;               // gap length between sectors when reading and writing
  std::uint8_t formatGap;         // gap length between sectors laid down by a format
  std::uint8_t filler;            // what a freshly formatted sector holds
  std::uint8_t mediaByte;         // media descriptor of the boot sector and the FAT

  constexpr std::uint32_t sectorsPerCylinder() const { return heads * sectorsPerTrack; }
  constexpr std::uint32_t sectors() const { return cylinders * sectorsPerCylinder(); }
  constexpr std::uint32_t tracks() const { return cylinders * heads; }
  constexpr std::uint32_t trackBytes() const { return sectorsPerTrack * sectorSize; }
  constexpr std::uint32_t cylinderBytes() const { return heads * trackBytes(); }
  constexpr std::uint32_t diskBytes() const { return sectors() * sectorSize; }
  // The size code of a sector in address fields and controller commands:
  // sectorSize = 128 << code (2 for 512 bytes).
  constexpr std::uint8_t sectorSizeCode() const {
    std::uint8_t code = 0;
    while ((128u << code) < sectorSize) ++code;
    return code;
  }
};

// The 3.5-inch 1.44 MB disk: 80 x 2 x 18 sectors of 512 bytes.
constexpr DiskGeometry kFloppy1440{80, 2, 18, 512, 0x1B, 0x6C, 0xF6, 0xF0};

static_assert(kFloppy1440.sectors() == 2880 && kFloppy1440.diskBytes() == 1474560, "the 1.44 MB disk");
static_assert(kFloppy1440.sectorSizeCode() == 2, "512-byte sectors have size code 2");
