// The 64 KB boundary test of the transfer buffers, with a scripted heap that
// hands out chosen addresses (never dereferenced) and records every release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "floppy/floppydisk.h"

namespace {

struct ScriptedHeap {
  std::vector<std::uintptr_t> addresses;  // handed out in order; 0 = allocation fails
  std::size_t next = 0;
  std::vector<std::size_t> sizes;
  std::vector<std::uintptr_t> released;
};
ScriptedHeap* script = nullptr;

void* scriptedAllocate(std::size_t size) {
  script->sizes.push_back(size);
  if (script->next >= script->addresses.size()) return nullptr;
  return reinterpret_cast<void*>(script->addresses[script->next++]);
}
void scriptedRelease(void* block) { script->released.push_back(reinterpret_cast<std::uintptr_t>(block)); }

class TransferBuffers : public ::testing::Test {
 protected:
  ScriptedHeap heap;
  void SetUp() override {
    script = &heap;
    cfd_setallocator_for_testing({scriptedAllocate, scriptedRelease});
  }
  void TearDown() override {
    cfd_setallocator_for_testing({});
    script = nullptr;
  }
  // An address whose bits 16 to 31 read segment, with some low bits set.
  static std::uintptr_t at(std::uint32_t segment) { return (std::uintptr_t{segment} << 16) | 0x10; }
};

TEST_F(TransferBuffers, SegmentC5HasRoomFor62384Bytes) {
  heap.addresses = {at(0x00C5)};
  EXPECT_EQ(reinterpret_cast<BYTE*>(at(0x00C5)), cfd_allocbuffer(62384));
  EXPECT_TRUE(heap.released.empty());

  heap = ScriptedHeap{};
  heap.addresses = {at(0x00C5), at(0x0001)};
  EXPECT_EQ(reinterpret_cast<BYTE*>(at(0x0001)), cfd_allocbuffer(62385));
  EXPECT_EQ(std::vector<std::uintptr_t>{at(0x00C5)}, heap.released);
}

TEST_F(TransferBuffers, SegmentOnA64KPageStartIsRefusedWhateverTheSize) {
  for (std::uint32_t segment : {0x0000u, 0x1000u, 0x2000u, 0xF000u}) {
    for (WORD size : {WORD{1}, WORD{72}, WORD{18464}}) {
      heap = ScriptedHeap{};
      heap.addresses = {at(segment), at(0x0001)};
      EXPECT_EQ(reinterpret_cast<BYTE*>(at(0x0001)), cfd_allocbuffer(size))
          << std::hex << segment << " size " << std::dec << size;
      EXPECT_EQ(std::vector<std::uintptr_t>{at(segment)}, heap.released);
    }
  }
}

TEST_F(TransferBuffers, LimitsOfTheFourSizesTheSystemAsksFor) {
  struct Case {
    WORD size;
    std::uint32_t lastAccepted;
  };
  const Case cases[] = {{18464, 0xB7E}, {18432, 0xB80}, {512, 0xFE0}, {72, 0xFFB}};
  for (const Case& c : cases) {
    for (std::uint32_t high : {0x0000u, 0x5000u}) {  // bits 28 to 31 do not matter
      const std::uint32_t accepted = high | c.lastAccepted, refused = accepted + 1;
      heap = ScriptedHeap{};
      heap.addresses = {at(accepted)};
      EXPECT_EQ(reinterpret_cast<BYTE*>(at(accepted)), cfd_allocbuffer(c.size)) << c.size;
      heap = ScriptedHeap{};
      heap.addresses = {at(refused), at(0x0001)};
      EXPECT_EQ(reinterpret_cast<BYTE*>(at(0x0001)), cfd_allocbuffer(c.size)) << c.size;
      EXPECT_EQ(std::vector<std::uintptr_t>{at(refused)}, heap.released);
    }
  }
}

TEST_F(TransferBuffers, SizeZeroTakesTheFirstBlock) {
  heap.addresses = {at(0x1000)};  // even a block with room 0
  EXPECT_EQ(reinterpret_cast<BYTE*>(at(0x1000)), cfd_allocbuffer(0));
  EXPECT_TRUE(heap.released.empty());
}

TEST_F(TransferBuffers, SixteenthBlockIsTheLastChance) {
  for (int i = 0; i < 15; ++i) heap.addresses.push_back(at(0x1000u * (i + 1) & 0xF000u) + 0x100u * i);
  heap.addresses.push_back(at(0x0042));
  EXPECT_EQ(reinterpret_cast<BYTE*>(at(0x0042)), cfd_allocbuffer(512));
  EXPECT_EQ(16u, heap.sizes.size());
  std::vector<std::uintptr_t> refused(heap.addresses.begin(), heap.addresses.begin() + 15);
  std::sort(refused.begin(), refused.end());
  std::sort(heap.released.begin(), heap.released.end());
  EXPECT_EQ(refused, heap.released);
}

TEST_F(TransferBuffers, SixteenRefusalsGiveNullAndReleaseAll) {
  for (int i = 0; i < 17; ++i) heap.addresses.push_back(at(0x3000) + 0x100u * i);
  EXPECT_EQ(nullptr, cfd_allocbuffer(72));
  EXPECT_EQ(16u, heap.sizes.size());  // no 17th attempt
  std::vector<std::uintptr_t> refused(heap.addresses.begin(), heap.addresses.begin() + 16);
  std::sort(heap.released.begin(), heap.released.end());
  EXPECT_EQ(refused, heap.released);
}

TEST_F(TransferBuffers, FailedAllocationEndsTheAttemptsAndReleasesTheRefused) {
  heap.addresses = {at(0x0000), at(0x7000), 0, at(0x0001)};
  EXPECT_EQ(nullptr, cfd_allocbuffer(18432));
  EXPECT_EQ(3u, heap.sizes.size());
  EXPECT_EQ((std::vector<std::uintptr_t>{at(0x0000), at(0x7000)}), heap.released);
}

TEST_F(TransferBuffers, AsksTheHeapForExactlyTheSize) {
  heap.addresses = {at(0x0001)};
  cfd_allocbuffer(18464);
  EXPECT_EQ(std::vector<std::size_t>{18464}, heap.sizes);
}

// Every run, whatever the heap's placement: the job must never see "Not
// enough memory." for want of a block that passes the test.
TEST(TransferBuffersOnTheRealHeap, BlocksHeldTogetherAreDistinctUsableAndPassTheTest) {
  std::vector<BYTE*> blocks;
  for (WORD size : {WORD{18432}, WORD{18464}, WORD{512}, WORD{72}, WORD{65520}}) {
    BYTE* block = cfd_allocbuffer(size);
    ASSERT_NE(nullptr, block) << size;
    const WORD segment = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(block) >> 16);
    EXPECT_NE(0, segment & 0x0FFF);
    EXPECT_LE(size, (0x1000 - (segment & 0x0FFF)) * 16);
    std::fill(block, block + size, BYTE{0xA5});
    for (BYTE* other : blocks) EXPECT_NE(other, block);
    blocks.push_back(block);
  }
  for (BYTE* block : blocks) EXPECT_EQ(0xA5, block[0]);
  for (BYTE* block : blocks) cfd_freebuffer(block);
  cfd_freebuffer(nullptr);
}

}  // namespace
