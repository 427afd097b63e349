// One track of a 1.44 MB disk as flux and back: the IBM PC MFM track layout
// (flux/mfm_layout.h) with write precompensation on the inner cylinders, and
// a decoder (a phase-locked loop, address-mark search, CRC-16-CCITT) that
// reads the 18 sectors out of the flux of one or more revolutions. No I/O.
//
// Flux is a list of intervals between transitions, in ticks of the sampling
// clock (sampleHz, e.g. the adapter's 72 MHz).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kFluxSectors = 18;
constexpr std::size_t kFluxSectorBytes = 512;
constexpr std::size_t kFluxTrackBytes = kFluxSectors * kFluxSectorBytes;

// The track's MFM cells from the index to the next index, one byte (0 or 1)
// per half-cell of 1 us; 1 is a flux transition. Sectors 1 to 18 in order,
// sectors holding kFluxTrackBytes bytes. Empty for a null sectors.
std::vector<std::uint8_t> flux_trackcells(int cylinder, int head, const std::uint8_t* sectors);

// One revolution of the track as the drive should write it, from the index:
// the time to each transition, precompensated on cylinders from
// kMfmPrecompCylinder on. The last value runs from the last transition to the
// next index and is no transition (a write stream's closing placeholder), so
// the values add up to one revolution. Empty for a null sectors or a zero
// sampleHz.
std::vector<std::uint32_t> flux_encodetrack(int cylinder, int head, const std::uint8_t* sectors,
                                            std::uint32_t sampleHz);

struct FluxSector {
  bool found = false;      // an ID field of this cylinder, head and number was seen
  bool idCrcOk = false;    // ... with a good CRC
  bool dataCrcOk = false;  // its data field followed with a good CRC
  bool dataFound = false;  // a data field followed a good ID field, whatever its CRC
  bool disagrees = false;  // two good copies of its data differ
};

struct FluxTrackRead {
  std::array<FluxSector, kFluxSectors> sectors{};  // sector 1 at [0]
  std::vector<std::uint8_t> data;                  // kFluxTrackBytes; zero where no good data field was read
  int foreignIds = 0;                              // good ID fields of another cylinder or head
  int foreignCylinder = -1, foreignHead = -1;      // the first of them
  int duplicates = 0;                              // sectors read twice with good CRCs but different data
  int duplicateSector = 0;                         // the first of them

  // All 18 sectors read with good CRCs, nothing foreign, no disagreeing copies.
  bool whole() const;
  // The first thing wrong, in words for the user ("sector 7 has a bad data
  // CRC"); empty when whole.
  std::string problem() const;
};

// Reads a track's sectors from the flux of one or more revolutions (it need
// not start at the index). A sector read in several revolutions keeps its
// first good copy. Any input is safe: the work is bounded by count.
FluxTrackRead flux_decodetrack(const std::uint32_t* intervals, std::size_t count, std::uint32_t sampleHz, int cylinder,
                               int head);

// CRC-16-CCITT (polynomial 0x1021, not reflected) of count bytes, from crc
// (0xFFFF for an address field, whose CRC covers its three A1 sync bytes).
std::uint16_t flux_crc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0xFFFF);
