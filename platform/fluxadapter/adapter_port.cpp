#include "platform/fluxadapter/adapter_port.h"

#include <cerrno>
#include <chrono>

int AdapterPort::receive(std::uint8_t* bytes, std::size_t size, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return ETIMEDOUT;
    std::size_t got = 0;
    if (const int error = receiveSome(bytes + done, size - done, static_cast<int>(left), &got)) return error;
    done += got;
  }
  return 0;
}
