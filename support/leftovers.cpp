#include "support/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {
constexpr int kSlots = 8;
constexpr std::size_t kPathBytes = 4096;

// Written outside signal handlers only, with `used` set last (and cleared
// first), so that a handler sees either a whole entry or none.
struct Leftover {
  char path[kPathBytes];
  dev_t device;
  ino_t inode;
  volatile std::sig_atomic_t used;
};
Leftover g_leftovers[kSlots];
}  // namespace

bool leftovers_add(const char* path) {
  if (!path || std::strlen(path) >= kPathBytes) return false;
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  for (Leftover& entry : g_leftovers) {
    if (entry.used) continue;
    std::memcpy(entry.path, path, std::strlen(path) + 1);
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    entry.used = 1;
    return true;
  }
  return false;
}

void leftovers_drop(const char* path) {
  if (!path) return;
  for (Leftover& entry : g_leftovers)
    if (entry.used && std::strcmp(entry.path, path) == 0) entry.used = 0;
}

void leftovers_removeall() {
  for (Leftover& entry : g_leftovers) {
    if (!entry.used) continue;
    struct stat info;
    // Only while the name still stands for that file: another program may
    // have put its own there since.
    if (lstat(entry.path, &info) == 0 && info.st_dev == entry.device && info.st_ino == entry.inode) unlink(entry.path);
    entry.used = 0;
  }
}
