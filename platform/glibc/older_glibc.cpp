// Two functions of the C library that the statically linked C++ runtime
// names, defined here so that setup.exe and its window module run on C
// libraries older than the one they are built on (back to 2.34):
//
//  - _dl_find_object (2.35): the unwinder asks it for the frame table of the
//    object that holds a code address. The same answer comes from
//    dl_iterate_phdr.
//  - arc4random (2.36): std::random_device may use it; the program does
//    not, but the runtime's code names it. The kernel's getrandom gives the
//    same.
//
// A definition in the program takes the place of the library's for the
// program's own code only: both are hidden, so neither is exported.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {
struct Search {
  std::uintptr_t address;
  dl_find_object* result;
  bool found;
};

int findObject(dl_phdr_info* info, size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  bool holds = false;
  const void* frames = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_GNU_EH_FRAME) frames = reinterpret_cast<const void*>(start);
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t end = start + segment.p_memsz;
    if (start < low) low = start;
    if (end > high) high = end;
    if (search.address >= start && search.address < end) holds = true;
  }
  if (!holds) return 0;
  search.result->dlfo_flags = 0;
  search.result->dlfo_map_start = reinterpret_cast<void*>(low);
  search.result->dlfo_map_end = reinterpret_cast<void*>(high);
  search.result->dlfo_eh_frame = const_cast<void*>(frames);
  search.found = true;
  return 1;
}
}  // namespace

extern "C" __attribute__((visibility("hidden"))) int _dl_find_object(void* address, dl_find_object* result) noexcept {
  Search search{reinterpret_cast<std::uintptr_t>(address), result, false};
  dl_iterate_phdr(findObject, &search);
  if (!search.found) return -1;
  Dl_info info;
  link_map* map = nullptr;
  result->dlfo_link_map = dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ? map : nullptr;
  return 0;
}

extern "C" __attribute__((visibility("hidden"))) std::uint32_t arc4random() noexcept {
  std::uint32_t value;
  for (;;) {
    const ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) return value;
    if (got < 0 && errno != EINTR) std::abort();  // as the C library's: it cannot fail
  }
}
