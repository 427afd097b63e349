// Flux to half-cells through a phase-locked loop, then address marks, ID and
// data fields and their CRCs.
#include <algorithm>
#include <cstring>

#include "flux/flux_codec.h"
#include "flux/mfm_layout.h"

namespace {

// The loop's clock may drift this far from the nominal half-cell: beyond the
// speed error of real drives (a few percent), short of a neighbouring run length.
constexpr double kClockRange = 0.12;
// Share of a transition's timing error taken into the phase at once, and into
// the clock period. The loop starts with large shares to lock on quickly to a
// drive's speed, then keeps small ones that ride out jitter.
constexpr double kLockPhaseGain = 0.3, kLockPeriodGain = 0.05;
constexpr double kPhaseGain = 0.1, kPeriodGain = 0.005;
constexpr int kLockTransitions = 256;
// MFM never leaves more than three empty half-cells between transitions; a
// longer silence (no data, a damaged spot) is cut to this many cells, so the
// work stays bounded by the input's length.
constexpr int kLongestRun = 8;
// Below this sampling rate a half-cell would be under two ticks.
constexpr std::uint32_t kLowestSampleHz = 2000000;
// How far a data mark may follow its ID field: gap 2 and the sync with room
// for the speed of another drive.
constexpr std::size_t kIdToDataCells = (kMfmGap2 + kMfmSync + kMfmMarkSyncs) * 16 * 2;

std::vector<std::uint8_t> recoverCells(const std::uint32_t* intervals, std::size_t count, std::uint32_t sampleHz) {
  std::vector<std::uint8_t> cells;
  if (intervals == nullptr || sampleHz < kLowestSampleHz) return cells;
  const double nominal = sampleHz / (1e9 / kMfmHalfCellNs);
  const double slowest = nominal * (1 + kClockRange), fastest = nominal * (1 - kClockRange);
  double period = nominal;
  double since = 0;  // ticks since where the loop placed the last transition
  int locking = kLockTransitions;
  cells.reserve(std::min<std::size_t>(count, kMfmTrackHalfCells) * 3);
  for (std::size_t i = 0; i < count; ++i) {
    since += intervals[i];
    if (since < period / 2) continue;  // a glitch: merged into the next interval
    const double cellsSince = since / period;
    if (cellsSince > kLongestRun + 0.5) {
      cells.insert(cells.end(), kLongestRun, 0);
      cells.push_back(1);
      period = nominal;
      since = 0;
      locking = kLockTransitions;
      continue;
    }
    const int run = static_cast<int>(cellsSince + 0.5);
    cells.insert(cells.end(), run - 1, 0);
    cells.push_back(1);
    const double error = since - run * period;
    const bool locked = locking == 0 || --locking == 0;
    period = std::clamp(period + (locked ? kPeriodGain : kLockPeriodGain) * error / run, fastest, slowest);
    since = error * (1 - (locked ? kPhaseGain : kLockPhaseGain));
  }
  return cells;
}

// Reads the data bits of bytes.size() MFM bytes from cells at at.
void readBytes(const std::vector<std::uint8_t>& cells, std::size_t at, std::uint8_t* bytes, std::size_t count) {
  for (std::size_t b = 0; b < count; ++b) {
    std::uint8_t value = 0;
    const std::uint8_t* c = &cells[at + b * 16 + 1];
    for (int bit = 0; bit < 8; ++bit) value = static_cast<std::uint8_t>(value << 1 | c[bit * 2]);
    bytes[b] = value;
  }
}

class TrackReader {
 public:
  TrackReader(const std::vector<std::uint8_t>& cells, int cylinder, int head, FluxTrackRead& out)
      : cells_(cells), cylinder_(cylinder), head_(head), out_(out) {}

  void run() {
    constexpr std::uint64_t kMarkSyncs =
        std::uint64_t{kMfmAddressSyncRaw} << 32 | std::uint64_t{kMfmAddressSyncRaw} << 16 | kMfmAddressSyncRaw;
    constexpr std::uint64_t kMask = (std::uint64_t{1} << 48) - 1;
    std::uint64_t recent = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      recent = (recent << 1 | cells_[i]) & kMask;
      if (recent == kMarkSyncs) field(i + 1);
    }
  }

 private:
  bool has(std::size_t at, std::size_t bytes) const {
    return at <= cells_.size() && (cells_.size() - at) / 16 >= bytes;
  }

  // A field whose mark byte starts at cell at, behind three A1 syncs.
  void field(std::size_t at) {
    std::uint8_t bytes[4 + kFluxSectorBytes + 2] = {kMfmAddressSyncByte, kMfmAddressSyncByte, kMfmAddressSyncByte};
    if (!has(at, 1)) return;
    readBytes(cells_, at, bytes + 3, 1);
    if (bytes[3] == kMfmIdMark && has(at, 7)) {
      readBytes(cells_, at + 16, bytes + 4, 6);
      idField(bytes, at + 7 * 16);
    } else if (bytes[3] == kMfmDataMark && pending_ != 0 && at - pendingEnd_ <= kIdToDataCells &&
               has(at, 1 + kFluxSectorBytes + 2)) {
      readBytes(cells_, at + 16, bytes + 4, kFluxSectorBytes + 2);
      dataField(bytes);
    }
    if (bytes[3] != kMfmIdMark) pending_ = 0;
  }

  // bytes: the syncs, mark, C H R N and CRC; end: the cell after them.
  void idField(const std::uint8_t* bytes, std::size_t end) {
    pending_ = 0;
    const bool crcOk = flux_crc16(bytes, 10) == 0;
    const int c = bytes[4], h = bytes[5], r = bytes[6], n = bytes[7];
    const bool ours = c == cylinder_ && h == head_;
    if (crcOk && !ours) {
      if (out_.foreignIds++ == 0) out_.foreignCylinder = c, out_.foreignHead = h;
      return;
    }
    if (!ours || r < static_cast<int>(kMfmFirstSector) || r >= static_cast<int>(kMfmFirstSector) + kFluxSectors) return;
    FluxSector& sector = out_.sectors[r - kMfmFirstSector];
    sector.found = true;
    if (!crcOk) return;
    sector.idCrcOk = true;
    if (n != kMfmSizeCode) return;
    pending_ = r;
    pendingEnd_ = end;
  }

  void dataField(const std::uint8_t* bytes) {
    FluxSector& sector = out_.sectors[pending_ - kMfmFirstSector];
    sector.dataFound = true;
    if (flux_crc16(bytes, 4 + kFluxSectorBytes + 2) != 0) return;
    std::uint8_t* kept = out_.data.data() + (pending_ - kMfmFirstSector) * kFluxSectorBytes;
    if (!sector.dataCrcOk) {
      std::memcpy(kept, bytes + 4, kFluxSectorBytes);
      sector.dataCrcOk = true;
    } else if (std::memcmp(kept, bytes + 4, kFluxSectorBytes) != 0 && !sector.disagrees) {
      sector.disagrees = true;
      if (out_.duplicates++ == 0) out_.duplicateSector = pending_;
    }
  }

  const std::vector<std::uint8_t>& cells_;
  const int cylinder_, head_;
  FluxTrackRead& out_;
  int pending_ = 0;  // the sector whose good ID field came last, until a data field or another mark
  std::size_t pendingEnd_ = 0;
};

}  // namespace

FluxTrackRead flux_decodetrack(const std::uint32_t* intervals, std::size_t count, std::uint32_t sampleHz, int cylinder,
                               int head) {
  FluxTrackRead read;
  read.data.assign(kFluxTrackBytes, 0);
  const std::vector<std::uint8_t> cells = recoverCells(intervals, count, sampleHz);
  TrackReader(cells, cylinder, head, read).run();
  return read;
}

bool FluxTrackRead::whole() const {
  if (foreignIds != 0 || duplicates != 0) return false;
  for (const FluxSector& s : sectors)
    if (!s.found || !s.idCrcOk || !s.dataCrcOk) return false;
  return true;
}

std::string FluxTrackRead::problem() const {
  const bool any = std::any_of(sectors.begin(), sectors.end(), [](const FluxSector& s) { return s.found; });
  if (!any && foreignIds > 0)
    return "the track holds the sectors of cylinder " + std::to_string(foreignCylinder) + ", head " +
           std::to_string(foreignHead);
  if (!any) return "no sector was found on the track";
  for (int i = 0; i < kFluxSectors; ++i) {
    const FluxSector& s = sectors[i];
    const std::string name = "sector " + std::to_string(i + kMfmFirstSector);
    if (!s.found) return name + " was not found";
    if (!s.idCrcOk) return name + " has a bad ID CRC";
    if (!s.dataFound) return name + " has no data field";
    if (!s.dataCrcOk) return name + " has a bad data CRC";
  }
  if (foreignIds > 0)
    return "the track also holds sector IDs of cylinder " + std::to_string(foreignCylinder) + ", head " +
           std::to_string(foreignHead);
  if (duplicates > 0) return "sector " + std::to_string(duplicateSector) + " is on the track twice with different data";
  return "";
}
