// The emulator's plain MFM codec against the program's flux codec: each reads
// what the other writes, so a layout that only one of them gets wrong shows.
#include "tests/flux_adapter/simple_mfm.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flux/flux_codec.h"

namespace {

constexpr std::uint32_t kSampleHz = 72000000;

std::vector<std::uint8_t> randomTrack(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data(kFluxTrackBytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

std::vector<std::uint32_t> simpleEncode(int cylinder, int head, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint32_t> flux(SIMPLE_MFM_MAX_FLUX);
  flux.resize(simple_mfm_encode(cylinder, head, data.data(), kSampleHz, flux.data(), flux.size()));
  return flux;
}

TEST(SimpleMfm, ReadsTheProgramsTracksPrecompensatedOrNot) {
  for (int cylinder : {0, 39, 40, 79}) {
    const auto data = randomTrack(cylinder + 1);
    const auto flux = flux_encodetrack(cylinder, 1, data.data(), kSampleHz);
    std::vector<std::uint8_t> out(kFluxTrackBytes, 0xEE);
    EXPECT_EQ(0x3FFFFu, simple_mfm_decode(flux.data(), flux.size(), kSampleHz, cylinder, 1, out.data())) << cylinder;
    EXPECT_EQ(data, out) << cylinder;
    // Not the track asked for: nothing read, nothing written.
    std::vector<std::uint8_t> untouched(kFluxTrackBytes, 0xEE);
    EXPECT_EQ(0u, simple_mfm_decode(flux.data(), flux.size(), kSampleHz, cylinder, 0, untouched.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(kFluxTrackBytes, 0xEE), untouched);
  }
}

TEST(SimpleMfm, WritesTheProgramsLayout) {
  const auto data = randomTrack(7);
  // Without precompensation both lay the track down alike, interval for interval.
  EXPECT_EQ(flux_encodetrack(12, 0, data.data(), kSampleHz), simpleEncode(12, 0, data));
  const auto flux = simpleEncode(70, 1, data);
  const FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, 70, 1);
  EXPECT_TRUE(read.whole()) << read.problem();
  EXPECT_EQ(data, read.data);

  std::vector<std::uint32_t> small(1000);
  EXPECT_EQ(0u, simple_mfm_encode(0, 0, data.data(), kSampleHz, small.data(), small.size()));
  EXPECT_EQ(0u, simple_mfm_encode(0, 0, nullptr, kSampleHz, small.data(), small.size()));
}

TEST(SimpleMfm, LeavesOutWhatItCannotRead) {
  const auto data = randomTrack(8);
  auto flux = simpleEncode(3, 0, data);
  // A transition in a data cell (odd half-cells from the index; each 72
  // ticks) of sector 4's data, 682 bytes of 16 half-cells a sector after 146
  // bytes of header, taken out: a bad data CRC.
  std::size_t at = 0;
  std::uint64_t ticks = 0;
  while (ticks < (146 + 3 * 682 + 200) * 16ull * 72 || (ticks / 72) % 2 == 0) ticks += flux[at++];
  flux[at - 1] += flux[at];
  flux.erase(flux.begin() + at);
  std::vector<std::uint8_t> out(kFluxTrackBytes, 0);
  EXPECT_EQ(0x3FFFFu & ~(1u << 3), simple_mfm_decode(flux.data(), flux.size(), kSampleHz, 3, 0, out.data()));

  const std::vector<std::uint32_t> junk = {0, 0, 0, 0xFFFFFFFFu, 1, 72, 144, 0};
  EXPECT_EQ(0u, simple_mfm_decode(junk.data(), junk.size(), kSampleHz, 0, 0, out.data()));
  EXPECT_EQ(0u, simple_mfm_decode(nullptr, 5, kSampleHz, 0, 0, out.data()));
  EXPECT_EQ(0u, simple_mfm_decode(flux.data(), flux.size(), 1000000, 3, 0, out.data()));
}

}  // namespace
