// A 1.44 MB disk in a drive on a flux adapter, track by track.
//
// A track is always written whole, as flux from the index to the next index
// (a flux write is a format too), then read back from the medium for the
// revolution that follows and decoded: all 18 sectors must be found with good
// CRCs and equal what was written, else the write fails, with what was wrong
// in cause(). Reads decode a little more than one revolution. Calls return 0
// or an errno; cause() has the words for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fluxadapter/adapter_port.h"
#include "platform/fluxadapter/adapter_protocol.h"

class AdapterDisk {
 public:
  static constexpr unsigned kCylinders = 80;
  static constexpr unsigned kHeads = 2;

  AdapterDisk(std::unique_ptr<AdapterPort> port, unsigned unit);
  ~AdapterDisk();
  AdapterDisk(const AdapterDisk&) = delete;
  AdapterDisk& operator=(const AdapterDisk&) = delete;

  // Identifies the adapter, selects the drive, starts its motor, finds track
  // 0 and times a revolution (no index: no disk). For writing, a
  // write-protected disk is refused here, before anything is written.
  int open(bool write);
  // Stops the motor and lets the drive go (also when the object goes).
  void close();

  // data: the track's 18 sectors, 9,216 bytes.
  int writeTrack(unsigned cylinder, unsigned head, const std::uint8_t* data);
  // Reads the track from the medium. *good (when given) gets one flag a
  // sector; data holds zeros where a sector could not be read. Fails (EIO,
  // with the first sector that cannot be read) unless all 18 are read.
  int readTrack(unsigned cylinder, unsigned head, std::uint8_t* data, std::vector<bool>* good = nullptr);

  const std::string& cause() const { return cause_; }
  const AdapterInfo& info() const { return adapter_.info(); }
  std::string name() const { return port_->name(); }
  // Ticks of the sample clock in one revolution of this drive, as timed at open.
  std::uint32_t revolutionTicks() const { return revolution_; }

 private:
  int fail(int error, std::string words);
  int adapterFailure(int error);
  int keepAwake();
  int moveTo(unsigned cylinder, unsigned head);
  int timeRevolution();
  int readFlux(std::uint32_t ticks, std::uint16_t indexes, std::vector<std::uint32_t>* intervals, bool* sawIndex);
  int readBack(unsigned cylinder, unsigned head, const std::uint8_t* data);

  std::unique_ptr<AdapterPort> port_;
  FluxAdapter adapter_;
  unsigned unit_;
  bool opened_ = false;
  std::uint32_t revolution_ = 0;
  int cylinder_ = -1, head_ = -1;
  std::chrono::steady_clock::time_point lastCommand_;
  std::string cause_;
};
