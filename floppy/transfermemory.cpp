#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "floppy/floppydisk.h"
#include "floppy/transfermemory.h"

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

}  // namespace

void* transferAllocate(std::size_t size) {
  const std::size_t length = pageSize() + pageRounded(size);
  const std::uintptr_t slots = sizeof(void*) > 4 ? 4096 : 16;
  for (std::uintptr_t slot = 1; slot < slots; ++slot) {
    void* const wanted = reinterpret_cast<void*>(slot * kSlotStep + kSlotOffset - pageSize());
    void* mapped =
        mmap(wanted, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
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
