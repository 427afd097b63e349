#include "platform/fluxadapter/adapter_protocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// How long the adapter may take to answer. Identification is short: a device
// that is not an adapter must not keep the drive list waiting.
constexpr int kIdentifyMs = 1000;
constexpr int kAnswerMs = 1000;
// A first seek steps out up to 256 times (10 ms each by default) to find
// track 0; turning the motor on waits for the spindle (750 ms by default).
constexpr int kSeekMs = 6000;
constexpr int kMotorMs = 3000;
// The adapter gives up on an index pulse after 2 s; a write then takes one
// revolution (200 ms at 300 rpm, a slow drive a little more).
constexpr int kIndexWaitMs = 2000;
constexpr int kRevolutionMs = 250;
constexpr int kFluxMarginMs = 1500;
// The oldest firmware whose commands this host uses (GetPin came last).
constexpr unsigned kLowestMaxCommand = fluxcmd::kGetPin;
constexpr std::uint32_t kLowestSampleHz = 1000000, kHighestSampleHz = 1000000000;

std::uint32_t le32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

AdapterInfo fluxadapter_parseinfo(const std::uint8_t (&block)[fluxcmd::kInfoSize]) {
  AdapterInfo info;
  info.major = block[0];
  info.minor = block[1];
  info.mainFirmware = block[2] != 0;
  info.maxCommand = block[3];
  info.sampleHz = le32(block + 4);
  info.model = block[8];
  info.submodel = block[9];
  info.usbSpeed = block[10];
  return info;
}

int fluxadapter_ackerror(std::uint8_t ack) {
  switch (ack) {
    case fluxack::kOkay: return 0;
    case fluxack::kWriteProtected: return EROFS;
    case fluxack::kNoIndex: return ENOMEDIUM;
    case fluxack::kNoTrack0:
    case fluxack::kBadUnit: return ENODEV;
    case fluxack::kBadCommand:
    case fluxack::kBadPin: return EPROTO;
    default: return EIO;
  }
}

std::string fluxadapter_ackcause(std::uint8_t ack, unsigned unit) {
  switch (ack) {
    case fluxack::kOkay: return "";
    case fluxack::kBadCommand: return "the adapter refused a command";
    case fluxack::kNoIndex: return "no disk in the drive (no index pulse)";
    case fluxack::kNoTrack0: return "no drive on the adapter's unit " + std::to_string(unit);
    case fluxack::kFluxOverflow: return "the adapter could not keep up (flux overflow)";
    case fluxack::kFluxUnderflow: return "the adapter could not keep up (flux underflow)";
    case fluxack::kWriteProtected: return "the disk is write-protected";
    case fluxack::kNoUnit: return "no drive is selected on the adapter";
    case fluxack::kNoBus: return "the adapter has no bus type set";
    case fluxack::kBadUnit: return "the adapter has no unit " + std::to_string(unit);
    case fluxack::kBadPin: return "the adapter cannot read that line of the drive";
    case fluxack::kBadCylinder: return "the drive cannot reach that cylinder";
    default: return "the adapter answered with error code " + std::to_string(ack);
  }
}

int FluxAdapter::fail(int error, std::string words) {
  cause_ = std::move(words);
  return error;
}

int FluxAdapter::portFailure(int error, const char* waitingFor) {
  if (error == ENODEV || error == EIO || error == ENXIO) return fail(ENODEV, "the flux adapter was disconnected");
  if (error == ETIMEDOUT) return fail(ETIMEDOUT, std::string("the flux adapter did not answer (") + waitingFor + ")");
  return fail(error, std::string("the flux adapter failed (") + std::strerror(error) + ")");
}

int FluxAdapter::command(const std::vector<std::uint8_t>& bytes, int timeoutMs) {
  cause_.clear();
  lastAck_ = fluxack::kOkay;
  ++commands_;
  if (const int error = port_.send(bytes.data(), bytes.size(), kAnswerMs)) return portFailure(error, "a command");
  std::uint8_t ack[2];
  if (const int error = port_.receive(ack, sizeof ack, timeoutMs)) return portFailure(error, "an answer");
  if (ack[0] != bytes[0]) return fail(EPROTO, "the flux adapter answered out of turn");
  if (ack[1] != fluxack::kOkay) {
    lastAck_ = ack[1];
    return fail(fluxadapter_ackerror(ack[1]), fluxadapter_ackcause(ack[1], unit_));
  }
  return 0;
}

int FluxAdapter::identify(AdapterInfo* info) {
  cause_.clear();
  const std::string notAdapter = port_.name() + " does not answer as a flux adapter";
  if (const int error = port_.clear()) return portFailure(error, "the line reset");
  const std::uint8_t ask[] = {fluxcmd::kGetInfo, 3, fluxcmd::kGetInfoFirmware};
  ++commands_;
  if (const int error = port_.send(ask, sizeof ask, kIdentifyMs))
    return error == ETIMEDOUT ? fail(ETIMEDOUT, notAdapter) : portFailure(error, "identification");
  std::uint8_t ack[2];
  if (const int error = port_.receive(ack, sizeof ack, kIdentifyMs))
    return error == ETIMEDOUT ? fail(ETIMEDOUT, notAdapter) : portFailure(error, "identification");
  if (ack[0] != fluxcmd::kGetInfo || ack[1] != fluxack::kOkay) return fail(EPROTO, notAdapter);
  std::uint8_t block[fluxcmd::kInfoSize];
  if (const int error = port_.receive(block, sizeof block, kIdentifyMs))
    return error == ETIMEDOUT ? fail(ETIMEDOUT, notAdapter) : portFailure(error, "identification");
  info_ = fluxadapter_parseinfo(block);
  if (info) *info = info_;
  if (!info_.mainFirmware)
    return fail(EPROTO, "the flux adapter on " + port_.name() + " is in its firmware update mode");
  if (info_.sampleHz < kLowestSampleHz || info_.sampleHz > kHighestSampleHz) return fail(EPROTO, notAdapter);
  if (info_.maxCommand < kLowestMaxCommand)
    return fail(EPROTO, "the firmware of the flux adapter on " + port_.name() + " is too old (version " +
                            std::to_string(info_.major) + "." + std::to_string(info_.minor) + ")");
  return 0;
}

int FluxAdapter::setBusIbmPc() { return command({fluxcmd::kSetBusType, 3, fluxcmd::kBusIbmPc}, kAnswerMs); }

int FluxAdapter::select(unsigned unit) {
  unit_ = unit;
  return command({fluxcmd::kSelect, 3, static_cast<std::uint8_t>(unit)}, kAnswerMs);
}

int FluxAdapter::deselect() { return command({fluxcmd::kDeselect, 2}, kAnswerMs); }

int FluxAdapter::motor(unsigned unit, bool on) {
  return command({fluxcmd::kMotor, 4, static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(on ? 1 : 0)},
                 kMotorMs);
}

int FluxAdapter::pin(std::uint8_t number, bool* high) {
  if (const int error = command({fluxcmd::kGetPin, 3, number}, kAnswerMs)) return error;
  std::uint8_t level = 0;
  if (const int error = port_.receive(&level, 1, kAnswerMs)) return portFailure(error, "a line's level");
  *high = level != 0;
  return 0;
}

int FluxAdapter::seek(unsigned cylinder) {
  if (cylinder > 127) return fail(EINVAL, "the drive cannot reach that cylinder");
  if (const int error = command({fluxcmd::kSeek, 3, static_cast<std::uint8_t>(cylinder)}, kSeekMs)) return error;
  // The drive tells cylinder 0 by its track-0 line: a head that is not where
  // the adapter counts it would write the wrong track.
  bool track0High = true;
  if (const int error = pin(fluxcmd::kPinTrack0, &track0High)) return error;
  if ((cylinder == 0) != !track0High)
    return fail(EIO, cylinder == 0 ? "the drive does not signal track 0 after seeking to cylinder 0"
                                   : "the drive signals track 0 at cylinder " + std::to_string(cylinder));
  return 0;
}

int FluxAdapter::head(unsigned head) {
  return command({fluxcmd::kHead, 3, static_cast<std::uint8_t>(head)}, kAnswerMs);
}

int FluxAdapter::fluxStatus(int timeoutMs) { return command({fluxcmd::kGetFluxStatus, 2}, timeoutMs); }

int FluxAdapter::writeFlux(const std::vector<std::uint8_t>& stream) {
  // Cued at the index, ended at the next one.
  if (const int error = command({fluxcmd::kWriteFlux, 4, 1, 1}, kAnswerMs)) return error;
  const int streamMs = kIndexWaitMs + kRevolutionMs + kFluxMarginMs;
  if (const int error = port_.send(stream.data(), stream.size(), streamMs)) return portFailure(error, "flux to write");
  std::uint8_t status = 0;
  if (const int error = port_.receive(&status, 1, streamMs)) return portFailure(error, "the end of a write");
  if (status != fluxack::kOkay) {
    const int error = fluxadapter_ackerror(status);
    const std::string words = fluxadapter_ackcause(status, unit_);
    fluxStatus(kAnswerMs);  // the adapter's own record of it; the status byte says it already
    lastAck_ = status;
    return fail(error, words);
  }
  return fluxStatus(kAnswerMs);
}

int FluxAdapter::readFlux(std::uint32_t ticks, std::uint16_t maxIndex, std::uint32_t lingerTicks,
                          std::vector<std::uint8_t>* stream) {
  stream->clear();
  std::vector<std::uint8_t> ask = {fluxcmd::kReadFlux, 12};
  putLe32(ask, ticks);
  ask.push_back(static_cast<std::uint8_t>(maxIndex));
  ask.push_back(static_cast<std::uint8_t>(maxIndex >> 8));
  putLe32(ask, lingerTicks);
  if (const int error = command(ask, kAnswerMs)) return error;
  // The read ends by its length, by its index pulses, or after 2 s without one.
  const std::uint64_t hz = info_.sampleHz ? info_.sampleHz : 1;
  int readMs = kIndexWaitMs + static_cast<int>((std::uint64_t{ticks} + lingerTicks) * 1000 / hz) + kFluxMarginMs;
  if (maxIndex) readMs += maxIndex * kRevolutionMs;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(readMs);
  std::uint8_t chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return portFailure(ETIMEDOUT, "flux");
    std::size_t got = 0;
    if (const int error = port_.receiveSome(chunk, sizeof chunk, static_cast<int>(left), &got))
      return portFailure(error, "flux");
    // A 0 byte only ever ends the stream: no count or interval byte is 0.
    const void* end = std::memchr(chunk, 0, got);
    const std::size_t keep = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - chunk) + 1 : got;
    stream->insert(stream->end(), chunk, chunk + keep);
    if (end) break;
  }
  return fluxStatus(kAnswerMs);
}
