#include "platform/linux/flux_tty.h"

// The kernel's own termios (termios2 carries any baud rate); glibc's
// <termios.h> would clash with it, so it is not used here.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/linux/errno_text.h"

namespace {

// The line settings the adapter's host tools use; the adapter ignores them
// except for the one that clears its line.
constexpr unsigned kNormalBaud = 9600;
constexpr unsigned kClearCommsBaud = 10000;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// A read or write that failed because the device is gone.
bool gone(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE; }

bool isOwnTerminal(dev_t device) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat info;
    if (isatty(fd) && fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<FluxTty> FluxTty::open(const std::string& path, int* error, std::string* cause) {
  const auto refuse = [&](int failure, std::string words) -> std::unique_ptr<FluxTty> {
    *error = failure;
    if (cause) *cause = std::move(words);
    return nullptr;
  };
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) return refuse(errno, linux_errnocause(errno, path));
  if (!S_ISCHR(named.st_mode)) return refuse(ENOTTY, path + " is not a serial device");
  if (isOwnTerminal(named.st_rdev)) return refuse(EBUSY, path + " is the terminal this program runs in");
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse(errno, linux_errnocause(errno, path));
  std::unique_ptr<FluxTty> port(new FluxTty(fd, path));
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev)
    return refuse(EBUSY, path + " was replaced while it was being opened");
  struct termios2 line;
  if (ioctl(fd, TCGETS2, &line) != 0) return refuse(ENOTTY, path + " is not a serial device");
  // Another program may hold it exclusively (root opens it all the same).
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) return refuse(EBUSY, path + " is in use by another program");
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    return refuse(EBUSY, errno == EWOULDBLOCK ? path + " is in use by another program" : linux_errnocause(errno, path));
  if (ioctl(fd, TIOCEXCL) != 0) return refuse(errno, linux_errnocause(errno, path));
  // Raw bytes both ways: no echo, no line editing, no translation, no flow
  // control, the modem lines ignored.
  line.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  line.c_oflag &= ~OPOST;
  line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  line.c_cflag &= ~(CSIZE | PARENB | CRTSCTS | CBAUD);
  line.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER;
  line.c_ispeed = line.c_ospeed = kNormalBaud;
  // At least one byte a read: with none, a read without O_NONBLOCK's EAGAIN
  // would return 0, which is what a hung-up line returns.
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &line) != 0) return refuse(errno, linux_errnocause(errno, path));
  *error = 0;
  return port;
}

FluxTty::~FluxTty() {
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // ends the flock
}

int FluxTty::setBaud(unsigned baud) {
  struct termios2 line;
  if (ioctl(fd_, TCGETS2, &line) != 0) return errno;
  line.c_cflag = (line.c_cflag & ~CBAUD) | BOTHER;
  line.c_ispeed = line.c_ospeed = baud;
  return ioctl(fd_, TCSETS2, &line) == 0 ? 0 : errno;
}

int FluxTty::clear() {
  if (ioctl(fd_, TCFLSH, TCOFLUSH) != 0) return gone(errno) ? ENODEV : errno;
  if (const int error = setBaud(kClearCommsBaud)) return gone(error) ? ENODEV : error;
  if (const int error = setBaud(kNormalBaud)) return gone(error) ? ENODEV : error;
  if (ioctl(fd_, TCFLSH, TCIFLUSH) != 0) return gone(errno) ? ENODEV : errno;
  return 0;
}

int FluxTty::send(const std::uint8_t* bytes, std::size_t size, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return gone(errno) ? ENODEV : errno;
    struct pollfd wait = {fd_, POLLOUT, 0};
    const int ready = poll(&wait, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) return ENODEV;
  }
  return 0;
}

int FluxTty::receiveSome(std::uint8_t* bytes, std::size_t size, int timeoutMs, std::size_t* got) {
  *got = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const ssize_t n = ::read(fd_, bytes, size);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (n == 0) return ENODEV;  // hung up
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return gone(errno) ? ENODEV : errno;
    struct pollfd wait = {fd_, POLLIN, 0};
    const int ready = poll(&wait, 1, msLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    if ((wait.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(wait.revents & POLLIN)) return ENODEV;
  }
}
