// The byte channel to a flux adapter: a USB serial device (a tty on Linux,
// a COM port on Windows). Every wait is bounded: a port that does not answer
// by its deadline fails with ETIMEDOUT, one whose device went away with
// ENODEV; other failures give their errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class AdapterPort {
 public:
  virtual ~AdapterPort() = default;
  // Sends every byte, or fails.
  virtual int send(const std::uint8_t* bytes, std::size_t size, int timeoutMs) = 0;
  // Receives up to size bytes: waits at most timeoutMs for the first, then
  // takes what has come. *got is at least 1 on success.
  virtual int receiveSome(std::uint8_t* bytes, std::size_t size, int timeoutMs, std::size_t* got) = 0;
  // Drops whatever waits in either direction and tells the adapter to forget
  // a command left half done (the protocol's line reset).
  virtual int clear() = 0;
  // The device's name for messages ("/dev/ttyACM0", "COM3").
  virtual std::string name() const = 0;

  // Receives exactly size bytes, all within timeoutMs.
  int receive(std::uint8_t* bytes, std::size_t size, int timeoutMs);
};
