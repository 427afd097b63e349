// Global allocation functions of the test binary: plain malloc and free,
// with a countdown that makes one nothrow array allocation fail.
#include "tests/codec/failing_new.h"

#include <cstdlib>
#include <new>

namespace {
// Shared by fail_nothrow_new_at and the nothrow new[] below. Zero means disarmed. While it is
// positive, each nothrow new[] lowers it by one, and the call that brings it to zero returns null.
// For example, n = 2 lets the first call allocate (2 to 1) and fails the second (1 to 0); later
// calls allocate again.
int countdown = 0;

void* allocate(std::size_t size) {
  // A zero-size request becomes one byte, so a successful allocation is never null and a null
  // result always means malloc failed.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void fail_nothrow_new_at(int n) { countdown = n; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (countdown > 0 && --countdown == 0) return nullptr;
  return std::malloc(size ? size : 1);
}
// Every delete form frees with free, matching the malloc behind every new form above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
