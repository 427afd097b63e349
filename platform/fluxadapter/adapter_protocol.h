// The host side of the Greaseweazle protocol (its open host tools and
// firmware are the reference): commands [code, length, arguments...], each
// answered by [code, ack] and, on success, the command's payload.
//
// Every call returns 0 or an errno; cause() then holds the words for the
// user ("the disk is write-protected"). Every wait has a deadline: an adapter
// that stops answering fails with ETIMEDOUT, one that was unplugged with
// ENODEV, never a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fluxadapter/adapter_port.h"

namespace fluxcmd {
constexpr std::uint8_t kGetInfo = 0;
constexpr std::uint8_t kSeek = 2;
constexpr std::uint8_t kHead = 3;
constexpr std::uint8_t kMotor = 6;
constexpr std::uint8_t kReadFlux = 7;
constexpr std::uint8_t kWriteFlux = 8;
constexpr std::uint8_t kGetFluxStatus = 9;
constexpr std::uint8_t kSelect = 12;
constexpr std::uint8_t kDeselect = 13;
constexpr std::uint8_t kSetBusType = 14;
constexpr std::uint8_t kGetPin = 20;
// GetPin answers the drive's lines as levels: 1 high, 0 low (asserted).
constexpr std::uint8_t kPinTrack0 = 26;        // /TRK0, low at cylinder 0
constexpr std::uint8_t kPinWriteProtect = 28;  // /WPT, low when the disk is write-protected
constexpr std::uint8_t kBusIbmPc = 1;          // units 0 and 1 are the PC's drives A and B
constexpr std::uint8_t kGetInfoFirmware = 0;
constexpr std::size_t kInfoSize = 32;
}  // namespace fluxcmd

namespace fluxack {
constexpr std::uint8_t kOkay = 0;
constexpr std::uint8_t kBadCommand = 1;
constexpr std::uint8_t kNoIndex = 2;
constexpr std::uint8_t kNoTrack0 = 3;
constexpr std::uint8_t kFluxOverflow = 4;
constexpr std::uint8_t kFluxUnderflow = 5;
constexpr std::uint8_t kWriteProtected = 6;
constexpr std::uint8_t kNoUnit = 7;
constexpr std::uint8_t kNoBus = 8;
constexpr std::uint8_t kBadUnit = 9;
constexpr std::uint8_t kBadPin = 10;
constexpr std::uint8_t kBadCylinder = 11;
}  // namespace fluxack

// GetInfo's firmware block (little-endian, 32 bytes).
struct AdapterInfo {
  unsigned major = 0, minor = 0;
  bool mainFirmware = false;  // false: the adapter waits in its update loader
  unsigned maxCommand = 0;
  std::uint32_t sampleHz = 0;  // the clock that flux times count
  unsigned model = 0, submodel = 0, usbSpeed = 0;
};
AdapterInfo fluxadapter_parseinfo(const std::uint8_t (&block)[fluxcmd::kInfoSize]);

// The errno and words for an acknowledgement code; unit names the drive.
int fluxadapter_ackerror(std::uint8_t ack);
std::string fluxadapter_ackcause(std::uint8_t ack, unsigned unit);

class FluxAdapter {
 public:
  explicit FluxAdapter(AdapterPort& port) : port_(port) {}

  // Clears the line and asks GetInfo. A device that does not answer as an
  // adapter in main firmware within a short time is refused (EPROTO or
  // ETIMEDOUT, its cause said) and nothing more is sent to it.
  int identify(AdapterInfo* info);
  const AdapterInfo& info() const { return info_; }

  int setBusIbmPc();
  int select(unsigned unit);
  int deselect();
  int motor(unsigned unit, bool on);
  // Seeks the selected unit; at cylinder 0 the drive's track-0 line must say so.
  int seek(unsigned cylinder);
  int head(unsigned head);
  // The level of one of the drive's lines (fluxcmd::kPin...): true when high.
  int pin(std::uint8_t number, bool* high);
  // Writes a stream (fluxadapter_encodewrite) cued at the index and ended at
  // the next one: one revolution of the track.
  int writeFlux(const std::vector<std::uint8_t>& stream);
  // Reads flux for ticks (0: no limit) or until maxIndex index pulses (0: no
  // limit), then lingerTicks more. *stream gets the bytes up to the end byte.
  int readFlux(std::uint32_t ticks, std::uint16_t maxIndex, std::uint32_t lingerTicks,
               std::vector<std::uint8_t>* stream);

  // The words of the last failure, and the adapter's code for it
  // (fluxack::kOkay when the failure was not the adapter's answer).
  const std::string& cause() const { return cause_; }
  std::uint8_t lastAck() const { return lastAck_; }
  unsigned unit() const { return unit_; }
  // How many commands have been sent (for the benchmark's and tests' counts).
  std::uint64_t commands() const { return commands_; }

 private:
  int command(const std::vector<std::uint8_t>& bytes, int timeoutMs);
  int portFailure(int error, const char* waitingFor);
  int fail(int error, std::string words);
  int fluxStatus(int timeoutMs);

  AdapterPort& port_;
  AdapterInfo info_;
  unsigned unit_ = 0;
  std::string cause_;
  std::uint8_t lastAck_ = fluxack::kOkay;
  std::uint64_t commands_ = 0;
};
