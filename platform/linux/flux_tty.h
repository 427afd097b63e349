// A flux adapter's serial device on Linux: the tty of a USB CDC-ACM device,
// opened raw and held exclusively (TIOCEXCL and flock, so two programs never
// drive one adapter). Only a tty is opened this way, never this program's
// own terminal. Every wait is bounded (poll with a deadline); a device that
// goes away (a pulled cable) fails with ENODEV.
#pragma once

#include <memory>
#include <string>

#include "platform/fluxadapter/adapter_port.h"

class FluxTty : public AdapterPort {
 public:
  // Null, with the errno and the words for the user, when the path is not a
  // tty, is this program's terminal, or is held by another program.
  static std::unique_ptr<FluxTty> open(const std::string& path, int* error, std::string* cause);
  ~FluxTty() override;
  FluxTty(const FluxTty&) = delete;
  FluxTty& operator=(const FluxTty&) = delete;

  int send(const std::uint8_t* bytes, std::size_t size, int timeoutMs) override;
  int receiveSome(std::uint8_t* bytes, std::size_t size, int timeoutMs, std::size_t* got) override;
  // Flushes both directions and sets the line to 10,000 baud and back to
  // 9,600: the adapter takes that change as the order to clear its line.
  int clear() override;
  std::string name() const override { return path_; }

 private:
  FluxTty(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int setBaud(unsigned baud);
  int fd_;
  std::string path_;
};
