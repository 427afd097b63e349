#include <windows.h>

#include <cstdint>

#include "floppy/transfermemory.h"

namespace {

// VirtualAlloc places blocks on 64 KB boundaries, where bits 0 to 15 read 0
// and the 64 KB test depends on bits 16 to 27 alone; a block at a multiple
// of 256 MB (bits 16 to 27 all 0) would get no room at all. Blocks are
// therefore asked for where bits 16 to 27 read 0x001 (room 65,520), in the
// first free 256 MB step.
constexpr std::uintptr_t kSlotStep = std::uintptr_t{1} << 28;
constexpr std::uintptr_t kSlotOffset = 0x10000;

}  // namespace

void* transferAllocate(std::size_t size) {
  const SIZE_T length = size ? size : 1;
  const std::uintptr_t slots = sizeof(void*) > 4 ? 4096 : 16;
  for (std::uintptr_t slot = 1; slot < slots; ++slot) {
    void* const wanted = reinterpret_cast<void*>(slot * kSlotStep + kSlotOffset);
    if (void* block = VirtualAlloc(wanted, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) return block;
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY || GetLastError() == ERROR_COMMITMENT_LIMIT) return nullptr;
  }
  return nullptr;
}

void transferRelease(void* block) { VirtualFree(block, 0, MEM_RELEASE); }
