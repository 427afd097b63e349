// The track as the floppy controller formats it, then as timed flux.
#include <cstring>

#include "flux/flux_codec.h"
#include "flux/mfm_layout.h"

namespace {

// Appends MFM half-cells: each data bit is a clock cell then a data cell; the
// clock is 1 only between two 0 data bits.
class CellWriter {
 public:
  explicit CellWriter(std::vector<std::uint8_t>& cells) : cells_(cells) {}

  void byte(std::uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool data = (value >> bit) & 1;
      cells_.push_back(!lastData_ && !data);
      cells_.push_back(data);
      lastData_ = data;
    }
  }
  void repeat(std::uint8_t value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) byte(value);
  }
  // A sync byte whose raw cells leave out one clock; value is its data byte.
  void sync(std::uint16_t raw, std::uint8_t value) {
    for (int cell = 15; cell >= 0; --cell) cells_.push_back((raw >> cell) & 1);
    lastData_ = value & 1;
  }

 private:
  std::vector<std::uint8_t>& cells_;
  bool lastData_ = false;
};

// Writes bytes and folds them into a running CRC.
void field(CellWriter& out, const std::uint8_t* bytes, std::size_t count, std::uint16_t& crc) {
  for (std::size_t i = 0; i < count; ++i) out.byte(bytes[i]);
  crc = flux_crc16(bytes, count, crc);
}

// Three sync bytes with a missing clock and the mark byte that follows them;
// returns the CRC of the four.
std::uint16_t addressMark(CellWriter& out, std::uint8_t mark) {
  for (std::uint32_t i = 0; i < kMfmMarkSyncs; ++i) out.sync(kMfmAddressSyncRaw, kMfmAddressSyncByte);
  out.byte(mark);
  const std::uint8_t bytes[] = {kMfmAddressSyncByte, kMfmAddressSyncByte, kMfmAddressSyncByte, mark};
  return flux_crc16(bytes, sizeof bytes);
}

void crcBytes(CellWriter& out, std::uint16_t crc) {
  out.byte(static_cast<std::uint8_t>(crc >> 8));
  out.byte(static_cast<std::uint8_t>(crc));
}

// Ticks of the sampling clock in ns nanoseconds, rounded.
std::uint64_t ticksOf(std::uint64_t ns, std::uint32_t sampleHz) { return (ns * sampleHz + 500000000u) / 1000000000u; }

}  // namespace

std::vector<std::uint8_t> flux_trackcells(int cylinder, int head, const std::uint8_t* sectors) {
  std::vector<std::uint8_t> cells;
  if (sectors == nullptr) return cells;
  cells.reserve(kMfmTrackHalfCells);
  CellWriter out(cells);

  out.repeat(kMfmGapByte, kMfmGap4a);
  out.repeat(kMfmSyncByte, kMfmSync);
  for (std::uint32_t i = 0; i < kMfmMarkSyncs; ++i) out.sync(kMfmIndexSyncRaw, kMfmIndexSyncByte);
  out.byte(kMfmIndexMark);
  out.repeat(kMfmGapByte, kMfmGap1);

  for (int sector = 0; sector < kFluxSectors; ++sector) {
    out.repeat(kMfmSyncByte, kMfmSync);
    std::uint16_t crc = addressMark(out, kMfmIdMark);
    const std::uint8_t id[] = {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(head),
                               static_cast<std::uint8_t>(kMfmFirstSector + sector), kMfmSizeCode};
    field(out, id, sizeof id, crc);
    crcBytes(out, crc);
    out.repeat(kMfmGapByte, kMfmGap2);

    out.repeat(kMfmSyncByte, kMfmSync);
    crc = addressMark(out, kMfmDataMark);
    field(out, sectors + sector * kFluxSectorBytes, kFluxSectorBytes, crc);
    crcBytes(out, crc);
    out.repeat(kMfmGapByte, kMfmGap3);
  }
  out.repeat(kMfmGapByte, kMfmGap4b);
  return cells;
}

std::vector<std::uint32_t> flux_encodetrack(int cylinder, int head, const std::uint8_t* sectors,
                                            std::uint32_t sampleHz) {
  std::vector<std::uint32_t> intervals;
  if (sampleHz == 0) return intervals;
  const std::vector<std::uint8_t> cells = flux_trackcells(cylinder, head, sectors);
  if (cells.empty()) return intervals;

  std::vector<std::uint32_t> at;  // half-cells that hold a transition
  at.reserve(cells.size() / 2);
  for (std::uint32_t i = 0; i < cells.size(); ++i)
    if (cells[i]) at.push_back(i);

  // Transitions sit in the middle of their half-cell. Precompensation moves a
  // transition away from the side where its neighbour is near (two half-cells,
  // against three or more on the other side): read back, the neighbour's field
  // pushes it the other way.
  const std::uint32_t precomp = cylinder >= kMfmPrecompCylinder ? kMfmPrecompNs : 0;
  intervals.reserve(at.size() + 1);
  std::uint64_t last = 0;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::uint32_t before = k > 0 ? at[k] - at[k - 1] : 3;
    const std::uint32_t after = k + 1 < at.size() ? at[k + 1] - at[k] : 3;
    std::uint64_t ns = std::uint64_t{at[k]} * kMfmHalfCellNs + kMfmHalfCellNs / 2;
    if (before == 2 && after >= 3) ns -= precomp;
    if (before >= 3 && after == 2) ns += precomp;
    const std::uint64_t tick = ticksOf(ns, sampleHz);
    intervals.push_back(static_cast<std::uint32_t>(tick - last));
    last = tick;
  }
  const std::uint64_t revolution = ticksOf(std::uint64_t{kMfmRevolutionUs} * 1000, sampleHz);
  intervals.push_back(static_cast<std::uint32_t>(revolution - last));
  return intervals;
}
