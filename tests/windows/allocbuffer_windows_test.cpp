// Transfer buffers on Windows: VirtualAlloc blocks on 64 KB boundaries that
// pass the boundary test, and go back to the system when released.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "floppy/floppydisk.h"

namespace {

// The room of the 64 KB test, worked out here independently of the module.
unsigned roomAt(const void* block) {
  const unsigned segment = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block) >> 16) & 0xFFFF;
  return ((0x1000u - (segment & 0x0FFFu)) * 16u) & 0xFFFFu;
}

bool isFree(const void* block) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(block, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

TEST(WindowsTransferBuffers, EverySizeTheProgramAsksForPassesAndIsWritable) {
  for (const WORD size : {WORD{0}, WORD{72}, WORD{512}, WORD{18432}, WORD{18464}}) {
    SCOPED_TRACE(size);
    BYTE* block = cfd_allocbuffer(size);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) & 0xFFFF) << "not on a 64 KB boundary";
    EXPECT_LE(size, roomAt(block));
    std::memset(block, 0xA5, size);
    cfd_freebuffer(block);
    EXPECT_TRUE(isFree(block));
  }
}

TEST(WindowsTransferBuffers, AllocateAndFreeCyclesLeaveNothingBehind) {
  // A job holds two blocks; formats and media checks take and drop more.
  for (int cycle = 0; cycle < 2000; ++cycle) {
    BYTE* cylinder = cfd_allocbuffer(18432);
    BYTE* block = cfd_allocbuffer(18464);
    BYTE* fields = cfd_allocbuffer(72);
    ASSERT_TRUE(cylinder && block && fields) << "cycle " << cycle;
    EXPECT_TRUE(cylinder != block && block != fields && cylinder != fields);
    cylinder[18431] = block[18463] = fields[71] = 1;
    cfd_freebuffer(fields);
    cfd_freebuffer(block);
    cfd_freebuffer(cylinder);
    ASSERT_TRUE(isFree(cylinder) && isFree(block) && isFree(fields)) << "cycle " << cycle;
  }
}

TEST(WindowsTransferBuffers, ManyBlocksAtOnce) {
  std::vector<BYTE*> held;
  for (int i = 0; i < 64; ++i) {
    BYTE* b = cfd_allocbuffer(18464);
    ASSERT_NE(nullptr, b);
    EXPECT_LE(18464u, roomAt(b));
    held.push_back(b);
  }
  for (BYTE* b : held) cfd_freebuffer(b);
  cfd_freebuffer(nullptr);
}

}  // namespace
