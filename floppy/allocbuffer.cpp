#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "floppy/floppydisk.h"

namespace {

// The 64 KB test reads bits 16 to 31 of an address, which on this platform's
// heap are as random as the heap's own placement: in about one run of three
// every block the heap could give fails the test. Transfer blocks therefore
// come from their own mappings, placed where bits 16 to 27 read 0x001 (room
// 65,520), after a page that keeps the length of the mapping.
constexpr std::uintptr_t kSlotStep = std::uintptr_t{1} << 28;  // bits 16 to 27 repeat every 256 MB
constexpr std::uintptr_t kSlotOffset = 0x10000;                // bits 16 to 27 = 0x001

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
std::size_t pageRounded(std::size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

void* transferAllocate(std::size_t size) {
  const std::size_t length = pageSize() + pageRounded(size);
  const std::uintptr_t slots = sizeof(void*) > 4 ? 4096 : 16;
  for (std::uintptr_t slot = 1; slot < slots; ++slot) {
    void* const wanted = reinterpret_cast<void*>(slot * kSlotStep + kSlotOffset - pageSize());
    void* mapped = mmap(wanted, length, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == MAP_FAILED) {
      if (errno == EEXIST || errno == EPERM) continue;  // slot taken or below mmap_min_addr
      return nullptr;
    }
    if (mapped != wanted) {  // a kernel that treats the address as a mere hint
      munmap(mapped, length);
      continue;
    }
    std::memcpy(mapped, &length, sizeof length);
    return static_cast<BYTE*>(mapped) + pageSize();
  }
  return nullptr;
}

void transferRelease(void* block) {
  void* const mapped = static_cast<BYTE*>(block) - pageSize();
  std::size_t length;
  std::memcpy(&length, mapped, sizeof length);
  munmap(mapped, length);
}

CfdAllocator& heap() {
  static CfdAllocator allocator{transferAllocate, transferRelease};
  return allocator;
}

constexpr int kAttempts = 16;

// Distance from the start of the block's segment (bits 16 to 31 of its address
// read as a real-mode segment) to the next 64 KB boundary, in 16 bits: a block
// at the very start of a 64 KB page gets 0, since 65,536 does not fit.
WORD roomOf(const void* block) {
  const WORD segment = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(block) >> 16);
  return static_cast<WORD>((0x1000u - (segment & 0x0FFFu)) * 16u);
}

}  // namespace

CfdAllocator cfd_setallocator_for_testing(const CfdAllocator& allocator) {
  const CfdAllocator previous = heap();
  heap().allocate = allocator.allocate ? allocator.allocate : transferAllocate;
  heap().release = allocator.release ? allocator.release : transferRelease;
  return previous;
}

void cfd_freebuffer(void* block) {
  if (block) heap().release(block);
}

BYTE* cfd_allocbuffer(WORD size) {
  // Refused blocks stay held until the end so the heap cannot hand the same
  // address back on the next attempt.
  void* held[kAttempts] = {};
  void* result = nullptr;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    held[attempt] = heap().allocate(size);
    if (!held[attempt]) break;
    if (size <= roomOf(held[attempt])) {
      result = held[attempt];
      held[attempt] = nullptr;
      break;
    }
  }
  for (void* block : held) cfd_freebuffer(block);
  return static_cast<BYTE*>(result);
}
