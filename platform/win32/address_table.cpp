// 32-bit stand-ins for pointers that a register or packet field must carry.
#include <array>
#include <cstdint>

#include "platform/win32/kernel.h"

namespace {

// Stand-in values: a fixed high part and the slot number above 4 low bits of
// zero, so that no small integer or stray value resolves by chance.
constexpr DWORD kBase = 0xADD00000u;
constexpr std::size_t kSlots = 256;

struct Table {
  std::array<const void*, kSlots> slots{};
  std::size_t next = 0;
};
Table& table() {
  static Table t;
  return t;
}

}  // namespace

DWORD win32_address32(const void* pointer) {
  if (!pointer) return 0;
  if (sizeof(void*) <= sizeof(DWORD)) return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pointer));
  Table& t = table();
  for (std::size_t i = 0; i < kSlots; ++i)
    if (t.slots[i] == pointer) return kBase + static_cast<DWORD>(i << 4);
  // The oldest slot is reused: a value lives as long as the request it was made for.
  const std::size_t slot = t.next++ % kSlots;
  t.slots[slot] = pointer;
  return kBase + static_cast<DWORD>(slot << 4);
}

void* win32_pointer(DWORD address32) {
  if (address32 == 0) return nullptr;
  if (sizeof(void*) <= sizeof(DWORD)) return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address32));
  const DWORD offset = address32 - kBase;
  if (address32 < kBase || (offset & 0xF) != 0 || (offset >> 4) >= kSlots) return nullptr;
  return const_cast<void*>(table().slots[offset >> 4]);
}
