#include <cstdint>

#include "floppy/floppydisk.h"
#include "floppy/transfermemory.h"

namespace {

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
