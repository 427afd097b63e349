// The IBM PC MFM track of a 1.44 MB disk, field by field, in the order the
// floppy controller writes it when it formats the track. Byte counts are data
// bytes; each is 16 half-cells of MFM on the disk.
#pragma once

#include <cstdint>

#include "support/disk_geometry.h"

// Timing: the 1.44 MB drive's data rate and spindle speed.
constexpr std::uint32_t kMfmBitRate = 500000;                           // 500 kbit/s MFM (high density): 2 us bit cells
constexpr std::uint32_t kMfmHalfCellNs = 1000000000 / kMfmBitRate / 2;  // a clock or data half-cell: 1 us
constexpr std::uint32_t kMfmRevolutionUs = 200000;                      // 300 rpm: 200 ms a revolution
constexpr std::uint32_t kMfmTrackBytes = kMfmBitRate / 8 / 5;           // what one revolution holds: 12500 bytes
constexpr std::uint32_t kMfmTrackHalfCells = kMfmTrackBytes * 16;       // 200000, one per microsecond

// Bytes of the track (IBM PC MFM layout; counts as the floppy controller formats a track).
constexpr std::uint8_t kMfmGapByte = 0x4E;   // gap filler of MFM tracks
constexpr std::uint8_t kMfmSyncByte = 0x00;  // the run of zeros before every mark, for the data separator
constexpr std::uint32_t kMfmGap4a = 80;      // from the index to the index mark's sync
constexpr std::uint32_t kMfmSync = 12;       // zero bytes before each mark
constexpr std::uint32_t kMfmGap1 = 50;       // after the index mark
constexpr std::uint32_t kMfmGap2 = 22;       // between an ID field and its data field
constexpr std::uint32_t kMfmGap3 =
    kFloppy1440.formatGap;                  // between sectors: 108 (0x6C), the format gap of a 1.44 MB track
constexpr std::uint32_t kMfmMarkSyncs = 3;  // sync bytes with a missing clock before each mark byte

// Marks: the sync bytes' raw MFM (a clock bit left out, so data can never
// look like them) and the mark bytes that follow.
constexpr std::uint16_t kMfmIndexSyncRaw = 0x5224;    // C2 (0x52A4) with the clock before its bit 3 left out
constexpr std::uint16_t kMfmAddressSyncRaw = 0x4489;  // A1 (0x44A9) with the clock before its bit 2 left out
constexpr std::uint8_t kMfmIndexSyncByte = 0xC2;
constexpr std::uint8_t kMfmAddressSyncByte = 0xA1;
constexpr std::uint8_t kMfmIndexMark = 0xFC;                         // after 3 x C2: the index address mark
constexpr std::uint8_t kMfmIdMark = 0xFE;                            // after 3 x A1: an ID field (C H R N, CRC)
constexpr std::uint8_t kMfmDataMark = 0xFB;                          // after 3 x A1: a data field (512 bytes, CRC)
constexpr std::uint8_t kMfmSizeCode = kFloppy1440.sectorSizeCode();  // N: 512 = 128 << 2
constexpr std::uint32_t kMfmFirstSector = 1;                         // sectors numbered 1 to 18, interleave 1

// Write precompensation: the floppy controller's default delay at 500 kbit/s
// (125 ns), applied from the inner half of the disk on, as the adapter's host
// tools' own example applies it ("40=125").
constexpr std::uint32_t kMfmPrecompNs = 125;
constexpr int kMfmPrecompCylinder = 40;

// Bytes of an ID field and of a sector, mark to CRC, and the whole track
// before its closing gap 4b (0x4E to the index).
constexpr std::uint32_t kMfmIdFieldBytes = kMfmMarkSyncs + 1 + 4 + 2;
constexpr std::uint32_t kMfmDataFieldBytes = kMfmMarkSyncs + 1 + 512 + 2;
constexpr std::uint32_t kMfmSectorBytes =
    kMfmSync + kMfmIdFieldBytes + kMfmGap2 + kMfmSync + kMfmDataFieldBytes + kMfmGap3;
constexpr std::uint32_t kMfmHeaderBytes = kMfmGap4a + kMfmSync + kMfmMarkSyncs + 1 + kMfmGap1;
constexpr std::uint32_t kMfmLaidOutBytes = kMfmHeaderBytes + kFloppy1440.sectorsPerTrack * kMfmSectorBytes;
static_assert(kMfmLaidOutBytes <= kMfmTrackBytes, "the track's fields must fit one revolution");
constexpr std::uint32_t kMfmGap4b = kMfmTrackBytes - kMfmLaidOutBytes;  // 78 bytes of 0x4E to the index
