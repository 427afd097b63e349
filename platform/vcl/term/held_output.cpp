#include "platform/vcl/term/held_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
// Per held descriptor (1 and 2): the terminal it was, and the memory file it
// points at instead (-1: not held). Written only outside signal handlers,
// and only while no hold is visible to them (g_holding is set last and
// cleared first).
int g_terminal[3] = {-1, -1, -1};
int g_memory[3] = {-1, -1, -1};
volatile std::sig_atomic_t g_holding = 0;
bool g_paused = false;

int memoryFile() {
  const int fd = memfd_create("held-output", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  // Without memfd: an unlinked temporary file.
  char path[] = "/tmp/tarnwell-output-XXXXXX";
  const int tmp = mkostemp(path, O_CLOEXEC);
  if (tmp >= 0) unlink(path);
  return tmp;
}

bool sameTerminal(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Async-signal-safe.
void writeAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= n;
  }
}

// Async-signal-safe: points the descriptors back at their terminals and
// copies each memory file out to the first descriptor that used it.
void giveBack() {
  for (int fd = 1; fd <= 2; ++fd)
    if (g_terminal[fd] >= 0) dup2(g_terminal[fd], fd);
  for (int fd = 1; fd <= 2; ++fd) {
    if (g_memory[fd] < 0 || (fd == 2 && g_memory[2] == g_memory[1])) continue;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(g_memory[fd], buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      writeAll(fd, buffer, n);
      at += n;
    }
  }
}
}  // namespace

bool HeldOutput::begin() {
  if (g_holding) return true;
  if (!isatty(STDOUT_FILENO)) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 1; fd <= 2; ++fd) {
    if (!isatty(fd)) continue;
    g_terminal[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd == 2 && g_memory[1] >= 0 && sameTerminal(g_terminal[1], 2))
      g_memory[2] = g_memory[1];
    else
      g_memory[fd] = memoryFile();
    if (g_terminal[fd] < 0 || g_memory[fd] < 0 || dup2(g_memory[fd], fd) < 0) {
      // Undo what was done so far.
      g_holding = 1;
      release();
      return false;
    }
  }
  g_paused = false;
  g_holding = 1;
  return true;
}

bool HeldOutput::holding() { return g_holding != 0; }

int HeldOutput::terminalFd() { return g_holding ? g_terminal[1] : -1; }

void HeldOutput::pause() {
  if (!g_holding || g_paused) return;
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 1; fd <= 2; ++fd)
    if (g_terminal[fd] >= 0) dup2(g_terminal[fd], fd);
  g_paused = true;
}

void HeldOutput::resume() {
  if (!g_holding || !g_paused) return;
  std::fflush(stdout);
  std::fflush(stderr);
  for (int fd = 1; fd <= 2; ++fd)
    if (g_memory[fd] >= 0) dup2(g_memory[fd], fd);
  g_paused = false;
}

void HeldOutput::release() {
  if (!g_holding) return;
  std::fflush(stdout);
  std::fflush(stderr);
  g_holding = 0;
  giveBack();
  for (int fd = 1; fd <= 2; ++fd) {
    if (g_memory[fd] >= 0 && !(fd == 2 && g_memory[2] == g_memory[1])) close(g_memory[fd]);
    if (g_terminal[fd] >= 0) close(g_terminal[fd]);
    g_memory[fd] = g_terminal[fd] = -1;
  }
  g_paused = false;
}

void HeldOutput::releaseFromSignal() {
  if (!g_holding) return;
  g_holding = 0;
  giveBack();
}
