#include "platform/fluxadapter/adapter_disk.h"

#include <cerrno>
#include <cstring>

#include "flux/flux_codec.h"
#include "platform/fluxadapter/adapter_stream.h"

namespace {

constexpr std::size_t kTrackBytes = kFluxTrackBytes;
// The adapter turns the motor off after 10 s without a command; a drive
// left that long is woken before the next track.
constexpr auto kAwake = std::chrono::seconds(8);
// A write that ran dry (the adapter could not keep up) is made again, and so
// is one that did not read back right: a marginal spot may take the second.
constexpr int kWriteAttempts = 2;
constexpr int kUnderflowAttempts = 3;
// A read that is to hold every sector whole wherever it starts: one
// revolution and a sector and a half more.
constexpr double kReadRevolutions = 1.12;
// The drive's revolution must be within 10 % of 200 ms.
constexpr double kSlowest = 1.1, kFastest = 0.9;

// Intervals stretched or shrunk to fill ticks in all, the rounding carried on.
std::vector<std::uint32_t> fitted(const std::vector<std::uint32_t>& intervals, std::uint32_t ticks) {
  std::uint64_t total = 0;
  for (const std::uint32_t t : intervals) total += t;
  if (total == 0 || ticks == 0) return intervals;
  const double factor = static_cast<double>(ticks) / static_cast<double>(total);
  std::vector<std::uint32_t> out;
  out.reserve(intervals.size());
  double carried = 0;
  for (const std::uint32_t t : intervals) {
    const double exact = t * factor + carried;
    const auto whole = static_cast<std::uint32_t>(exact + 0.5);
    carried = exact - whole;
    out.push_back(whole);
  }
  return out;
}

}  // namespace

AdapterDisk::AdapterDisk(std::unique_ptr<AdapterPort> port, unsigned unit)
    : port_(std::move(port)), adapter_(*port_), unit_(unit) {}

AdapterDisk::~AdapterDisk() { close(); }

int AdapterDisk::fail(int error, std::string words) {
  cause_ = std::move(words);
  return error;
}

int AdapterDisk::adapterFailure(int error) {
  cause_ = adapter_.cause();
  lastCommand_ = std::chrono::steady_clock::now();
  return error;
}

int AdapterDisk::open(bool write) {
  cause_.clear();
  if (const int error = adapter_.identify(nullptr)) return adapterFailure(error);
  opened_ = true;
  int error = adapter_.setBusIbmPc();
  if (!error) error = adapter_.select(unit_);
  if (!error) error = adapter_.motor(unit_, true);
  if (!error) error = moveTo(0, 0);
  if (error) return adapterFailure(error);
  if (write) {
    bool writable = false;
    if ((error = adapter_.pin(fluxcmd::kPinWriteProtect, &writable)) != 0) return adapterFailure(error);
    if (!writable) return fail(EROFS, fluxadapter_ackcause(fluxack::kWriteProtected, unit_));
  }
  lastCommand_ = std::chrono::steady_clock::now();
  return timeRevolution();
}

void AdapterDisk::close() {
  if (!opened_) return;
  opened_ = false;
  // Best effort: an adapter that is gone has nothing left to turn off.
  if (adapter_.motor(unit_, false) == 0) adapter_.deselect();
}

int AdapterDisk::keepAwake() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCommand_ < kAwake) return 0;
  // The adapter may have let the drive go: select it and start it again.
  int error = adapter_.select(unit_);
  if (!error) error = adapter_.motor(unit_, true);
  lastCommand_ = now;
  return error;
}

int AdapterDisk::moveTo(unsigned cylinder, unsigned head) {
  if (static_cast<int>(cylinder) != cylinder_) {
    cylinder_ = -1;
    if (const int error = adapter_.seek(cylinder)) return error;
    cylinder_ = static_cast<int>(cylinder);
  }
  if (static_cast<int>(head) != head_) {
    head_ = -1;
    if (const int error = adapter_.head(head)) return error;
    head_ = static_cast<int>(head);
  }
  return 0;
}

int AdapterDisk::timeRevolution() {
  // From wherever the disk is to the second index pulse: the two pulses are
  // one revolution apart. No disk: the adapter gives up after 2 s.
  std::vector<std::uint8_t> stream;
  if (const int error = adapter_.readFlux(0, 2, 0, &stream)) return adapterFailure(error);
  const FluxStreamRead read = fluxadapter_decoderead(stream.data(), stream.size());
  if (read.indexes.size() < 2) return fail(ENOMEDIUM, fluxadapter_ackcause(fluxack::kNoIndex, unit_));
  std::uint64_t between = 0;
  for (std::size_t i = read.indexes[0].interval; i < read.indexes[1].interval; ++i) between += read.intervals[i];
  between = between + read.indexes[1].ticksAfter - read.indexes[0].ticksAfter;
  const double nominal = adapter_.info().sampleHz / 5.0;  // 300 rpm
  if (between < nominal * kFastest || between > nominal * kSlowest)
    return fail(EMEDIUMTYPE, "the drive does not turn at 300 rpm (" +
                                 std::to_string(static_cast<unsigned>(60.0 * adapter_.info().sampleHz / between)) +
                                 " rpm)");
  revolution_ = static_cast<std::uint32_t>(between);
  return 0;
}

int AdapterDisk::readFlux(std::uint32_t ticks, std::uint16_t indexes, std::vector<std::uint32_t>* intervals,
                          bool* sawIndex) {
  std::vector<std::uint8_t> stream;
  if (const int error = adapter_.readFlux(ticks, indexes, 0, &stream)) return adapterFailure(error);
  lastCommand_ = std::chrono::steady_clock::now();
  FluxStreamRead read = fluxadapter_decoderead(stream.data(), stream.size());
  if (!read.wellFormed || !read.ended) return fail(EPROTO, "the flux adapter sent a damaged flux stream");
  *sawIndex = !read.indexes.empty();
  *intervals = std::move(read.intervals);
  return 0;
}

int AdapterDisk::writeTrack(unsigned cylinder, unsigned head, const std::uint8_t* data) {
  cause_.clear();
  if (!opened_) return fail(EBADF, "the flux adapter is not open");
  if (cylinder >= kCylinders || head >= kHeads) return fail(EINVAL, "no such track");
  if (int error = keepAwake()) return adapterFailure(error);
  if (int error = moveTo(cylinder, head)) return adapterFailure(error);
  const std::vector<std::uint8_t> stream = fluxadapter_encodewrite(
      fitted(flux_encodetrack(static_cast<int>(cylinder), static_cast<int>(head), data, adapter_.info().sampleHz),
             revolution_));
  int error = 0;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    for (int run = 0; run < kUnderflowAttempts; ++run) {
      error = adapter_.writeFlux(stream);
      lastCommand_ = std::chrono::steady_clock::now();
      if (!(error == EIO && adapter_.lastAck() == fluxack::kFluxUnderflow)) break;
    }
    if (error) return adapterFailure(error);
    if ((error = readBack(cylinder, head, data)) != EIO) return error;
  }
  return error;
}

// The revolution after the write: the whole track as the medium holds it
// now. The write ends as its last flux is written, just before the index,
// and the read starts about there, in the gaps around the index: one
// revolution from there holds every sector, and ends in time for the next
// write at the index.
int AdapterDisk::readBack(unsigned cylinder, unsigned head, const std::uint8_t* data) {
  std::vector<std::uint32_t> intervals;
  bool sawIndex = false;
  if (const int error = readFlux(revolution_, 0, &intervals, &sawIndex)) return error;
  FluxTrackRead read = flux_decodetrack(intervals.data(), intervals.size(), adapter_.info().sampleHz,
                                        static_cast<int>(cylinder), static_cast<int>(head));
  if (!read.whole()) {
    // The read may have begun too late for the first sector: the track once
    // more, wherever it starts, before the write is called bad.
    std::vector<std::uint32_t> more;
    if (const int error = readFlux(static_cast<std::uint32_t>(revolution_ * kReadRevolutions), 0, &more, &sawIndex))
      return error;
    intervals.insert(intervals.end(), more.begin(), more.end());
    read = flux_decodetrack(intervals.data(), intervals.size(), adapter_.info().sampleHz, static_cast<int>(cylinder),
                            static_cast<int>(head));
  }
  if (!read.whole()) return fail(EIO, read.problem());
  for (int s = 0; s < kFluxSectors; ++s) {
    const std::size_t at = static_cast<std::size_t>(s) * kFluxSectorBytes;
    if (std::memcmp(read.data.data() + at, data + at, kFluxSectorBytes) != 0)
      return fail(EIO, "sector " + std::to_string(s + 1) + " reads back other data than was written");
  }
  return 0;
}

int AdapterDisk::readTrack(unsigned cylinder, unsigned head, std::uint8_t* data, std::vector<bool>* good) {
  cause_.clear();
  if (!opened_) return fail(EBADF, "the flux adapter is not open");
  if (cylinder >= kCylinders || head >= kHeads) return fail(EINVAL, "no such track");
  if (int error = keepAwake()) return adapterFailure(error);
  if (int error = moveTo(cylinder, head)) return adapterFailure(error);
  std::vector<std::uint32_t> intervals;
  bool sawIndex = false;
  if (const int error = readFlux(static_cast<std::uint32_t>(revolution_ * kReadRevolutions), 0, &intervals, &sawIndex))
    return error;
  // More than a revolution without an index pulse: the disk is gone.
  if (!sawIndex) return fail(ENOMEDIUM, fluxadapter_ackcause(fluxack::kNoIndex, unit_));
  const FluxTrackRead read = flux_decodetrack(intervals.data(), intervals.size(), adapter_.info().sampleHz,
                                              static_cast<int>(cylinder), static_cast<int>(head));
  std::memset(data, 0, kTrackBytes);
  if (read.data.size() == kTrackBytes) std::memcpy(data, read.data.data(), kTrackBytes);
  if (good) {
    good->assign(kFluxSectors, false);
    for (int s = 0; s < kFluxSectors; ++s) (*good)[s] = read.sectors[s].idCrcOk && read.sectors[s].dataCrcOk;
  }
  return read.whole() ? 0 : fail(EIO, read.problem());
}
