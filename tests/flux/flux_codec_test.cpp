#include "flux/flux_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSampleHz = 72000000;  // the adapter's usual sampling clock
constexpr std::uint32_t kTicksPerUs = kSampleHz / 1000000;

// The published layout of a 1.44 MB track, in bytes, kept apart from the
// codec's constants so a wrong constant shows.
constexpr std::size_t kGap4a = 80, kSync = 12, kGap1 = 50, kGap2 = 22, kGap3 = 108;
constexpr std::size_t kHeader = kGap4a + kSync + 4 + kGap1;
constexpr std::size_t kSectorSpan = kSync + 10 + kGap2 + kSync + 4 + 512 + 2 + kGap3;
// Byte offsets of sector s's (from 1) ID mark syncs and first data byte.
constexpr std::size_t idAt(int s) { return kHeader + (s - 1) * kSectorSpan + kSync; }
constexpr std::size_t dataAt(int s) { return idAt(s) + 10 + kGap2 + kSync + 4; }

std::vector<std::uint8_t> randomTrack(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data(kFluxTrackBytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// The raw 16 cells of byte number at, as a number.
std::uint16_t rawWord(const std::vector<std::uint8_t>& cells, std::size_t at) {
  std::uint16_t word = 0;
  for (int i = 0; i < 16; ++i) word = static_cast<std::uint16_t>(word << 1 | cells[at * 16 + i]);
  return word;
}

// Sets data bit number bit (from the index, MSB first) and mends the clocks
// on either side, so the cells stay valid MFM.
void setDataBit(std::vector<std::uint8_t>& cells, std::size_t bit, bool value) {
  cells[bit * 2 + 1] = value;
  for (std::size_t b : {bit, bit + 1})
    if (b > 0 && b * 2 + 1 < cells.size()) cells[b * 2] = !cells[b * 2 - 1] && !cells[b * 2 + 1];
}
void setByte(std::vector<std::uint8_t>& cells, std::size_t at, std::uint8_t value) {
  for (int i = 0; i < 8; ++i) setDataBit(cells, at * 8 + i, (value >> (7 - i)) & 1);
}

// Flux of cells with every transition in the middle of its 1 us half-cell,
// closed by the time to the index.
std::vector<std::uint32_t> fluxOf(const std::vector<std::uint8_t>& cells) {
  std::vector<std::uint32_t> flux;
  std::uint32_t since = kTicksPerUs / 2;
  for (std::uint8_t cell : cells) {
    if (cell) {
      flux.push_back(since);
      since = 0;
    }
    since += kTicksPerUs;
  }
  flux.push_back(since - kTicksPerUs / 2);
  return flux;
}

enum class Jitter { kGaussian, kUniform };

// Revolutions of one track's flux as a drive reads them: each transition's
// time scaled by speed (1.03 is 3 % slow) and moved by jitter (gaussian with
// jitterNs as its deviation, or uniform up to jitterNs either way), the
// stream starting skip transitions after the index.
std::vector<std::uint32_t> readBack(const std::vector<std::uint32_t>& revolution, int revolutions, double speed,
                                    Jitter kind, double jitterNs, std::size_t skip, unsigned seed) {
  std::mt19937 rng(seed);
  const double ticks = jitterNs * kSampleHz / 1e9;
  std::normal_distribution<double> gaussian(0, ticks);
  std::uniform_real_distribution<double> uniform(-ticks, ticks);
  auto jitter = [&](std::mt19937& r) { return kind == Jitter::kGaussian ? gaussian(r) : uniform(r); };
  std::vector<std::uint32_t> flux;
  double at = 0;
  double last = 0;
  bool first = true;
  for (int r = 0; r < revolutions; ++r) {
    for (std::size_t i = 0; i < revolution.size(); ++i) {
      at += revolution[i] * speed;
      if (i + 1 == revolution.size()) continue;  // the time to the index: no transition
      if (r == 0 && i < skip) continue;
      const double moved = std::round(at + jitter(rng));
      if (!first) flux.push_back(static_cast<std::uint32_t>(std::max(1.0, moved - last)));
      first = false;
      last = moved;
    }
  }
  return flux;
}

TEST(FluxCrc16, CheckValueAndAddressField) {
  const std::string check = "123456789";
  EXPECT_EQ(0x29B1, flux_crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()));
  // An ID field with its CRC folds to zero.
  const std::uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 2};
  const std::uint16_t crc = flux_crc16(id, sizeof id);
  const std::uint8_t tail[] = {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  EXPECT_EQ(0, flux_crc16(tail, 2, crc));
}

TEST(FluxLayout, TrackFillsOneRevolutionWithItsMarksInPlace) {
  const auto data = randomTrack(1);
  const auto cells = flux_trackcells(5, 1, data.data());
  ASSERT_EQ(200000u, cells.size());  // 100000 bit cells of 2 us: 200 ms
  const auto flux = flux_encodetrack(5, 1, data.data(), kSampleHz);
  EXPECT_EQ(200000ull * kTicksPerUs, std::accumulate(flux.begin(), flux.end(), std::uint64_t{0}));

  EXPECT_EQ(0x9254, rawWord(cells, 0));  // 0x4E from the index
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(0x5224, rawWord(cells, kGap4a + kSync + i)) << i;
  EXPECT_EQ(0x5552, rawWord(cells, kGap4a + kSync + 3));  // FC after C2 C2 C2
  for (int s : {1, 18}) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(0x4489, rawWord(cells, idAt(s) + i)) << s;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(0x4489, rawWord(cells, dataAt(s) - 4 + i)) << s;
  }
  // Gap 4b: 0x4E from the end of sector 18's gap 3 to the index.
  const std::size_t end = kHeader + 18 * kSectorSpan;
  EXPECT_EQ(12500u - end, 78u);
  for (std::size_t at = end - kGap3; at < 12500; ++at) ASSERT_EQ(0x1254, rawWord(cells, at) & 0x7FFF) << at;
}

TEST(FluxRoundTrip, TracksDecodeExactly) {
  struct Case {
    int cylinder, head;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {0, 0, randomTrack(2)},
      {0, 1, std::vector<std::uint8_t>(kFluxTrackBytes, 0x00)},
      {39, 1, std::vector<std::uint8_t>(kFluxTrackBytes, 0xFF)},
      {40, 0, std::vector<std::uint8_t>(kFluxTrackBytes, 0xA1)},  // the sync byte's data, without the missing clock
      {79, 1, randomTrack(3)},
  };
  for (const Case& c : cases) {
    const auto flux = flux_encodetrack(c.cylinder, c.head, c.data.data(), kSampleHz);
    const FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, c.cylinder, c.head);
    EXPECT_TRUE(read.whole()) << c.cylinder << "/" << c.head << ": " << read.problem();
    EXPECT_EQ("", read.problem());
    EXPECT_EQ(c.data, read.data) << c.cylinder << "/" << c.head;
  }
}

TEST(FluxRoundTrip, SpeedErrorAndJitterStillExact) {
  struct Case {
    int cylinder;
    double speed;
    Jitter kind;
    double jitterNs;
    int revolutions;
  };
  // Precompensated tracks are read back here without the drive's peak shift
  // that would undo it, so they keep 125 ns less margin for jitter.
  constexpr Jitter kGaussian = Jitter::kGaussian, kUniform = Jitter::kUniform;
  const Case cases[] = {
      {0, 1.03, kGaussian, 100, 2}, {0, 0.97, kGaussian, 100, 2}, {10, 1.0, kGaussian, 70, 1},
      {79, 1.03, kGaussian, 60, 1}, {79, 0.97, kGaussian, 60, 1}, {60, 0.97, kGaussian, 70, 2},
      {5, 1.03, kUniform, 150, 1},  {79, 0.97, kUniform, 150, 1}, {79, 1.03, kUniform, 150, 1},
  };
  unsigned seed = 10;
  for (const Case& c : cases) {
    const auto data = randomTrack(++seed);
    const auto written = flux_encodetrack(c.cylinder, 0, data.data(), kSampleHz);
    const auto flux = readBack(written, c.revolutions + 1, c.speed, c.kind, c.jitterNs, 12345, seed);
    const FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, c.cylinder, 0);
    EXPECT_TRUE(read.whole()) << c.cylinder << " x" << c.speed << ": " << read.problem();
    EXPECT_EQ(data, read.data) << c.cylinder << " x" << c.speed;
  }
}

TEST(FluxDecode, DamagedTracksNameTheSector) {
  struct Case {
    const char* what;
    std::size_t byte;
    std::uint8_t value;
    int sector;
    const char* problem;
  };
  const Case cases[] = {
      {"a data bit", dataAt(7) + 100, 0x5A, 7, "sector 7 has a bad data CRC"},
      {"the data CRC", dataAt(18) + 512, 0x00, 18, "sector 18 has a bad data CRC"},
      {"the ID's CRC", idAt(3) + 8, 0x00, 3, "sector 3 has a bad ID CRC"},
      {"the ID mark's syncs", idAt(5), 0x4E, 5, "sector 5 was not found"},
      {"the data mark", dataAt(9) - 1, 0xF8, 9, "sector 9 has no data field"},
  };
  const auto data = randomTrack(4);
  for (const Case& c : cases) {
    auto cells = flux_trackcells(2, 0, data.data());
    setByte(cells, c.byte, c.value);
    const auto flux = fluxOf(cells);
    const FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, 2, 0);
    EXPECT_FALSE(read.whole()) << c.what;
    EXPECT_EQ(c.problem, read.problem()) << c.what;
    for (int s = 1; s <= kFluxSectors; ++s) {
      const FluxSector& got = read.sectors[s - 1];
      EXPECT_EQ(s != c.sector, got.found && got.idCrcOk && got.dataCrcOk) << c.what << ", sector " << s;
    }
    // The good sectors' data is there, the damaged one's is zero.
    for (int s : {1, c.sector}) {
      const std::vector<std::uint8_t> want =
          s == c.sector ? std::vector<std::uint8_t>(512, 0)
                        : std::vector<std::uint8_t>(data.begin() + (s - 1) * 512, data.begin() + s * 512);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), read.data.begin() + (s - 1) * 512)) << c.what << ", " << s;
    }
  }
}

TEST(FluxDecode, AnotherTracksIdsAndDisagreeingCopies) {
  const auto data = randomTrack(5);
  const auto flux = flux_encodetrack(3, 0, data.data(), kSampleHz);
  FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, 4, 0);
  EXPECT_FALSE(read.whole());
  EXPECT_EQ(18, read.foreignIds);
  EXPECT_EQ("the track holds the sectors of cylinder 3, head 0", read.problem());
  read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, 3, 1);
  EXPECT_EQ("the track holds the sectors of cylinder 3, head 0", read.problem());

  // The same track written twice with other data in sector 2.
  auto other = data;
  other[600] ^= 1;
  auto both = flux;
  const auto second = flux_encodetrack(3, 0, other.data(), kSampleHz);
  both.insert(both.end(), second.begin(), second.end());
  read = flux_decodetrack(both.data(), both.size(), kSampleHz, 3, 0);
  EXPECT_FALSE(read.whole());
  EXPECT_EQ(1, read.duplicates);
  EXPECT_EQ("sector 2 is on the track twice with different data", read.problem());
  EXPECT_EQ(data, read.data);  // the first good copy is kept
}

TEST(FluxEncode, PrecompensationOnInnerCylindersOnly) {
  const auto data = randomTrack(6);
  for (int cylinder : {0, 39, 40, 79}) {
    const auto cells = flux_trackcells(cylinder, 0, data.data());
    const auto flux = flux_encodetrack(cylinder, 0, data.data(), kSampleHz);
    // Each transition against the middle of its half-cell: 125 ns is 9 ticks.
    std::size_t early = 0, late = 0, cell = 0;
    std::uint64_t at = 0;
    std::vector<std::uint32_t> previous;
    for (std::size_t k = 0; k + 1 < flux.size(); ++k) {
      at += flux[k];
      while (!cells[cell]) ++cell;
      const std::int64_t off = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(cell * kTicksPerUs + 36);
      ASSERT_TRUE(off == 0 || off == 9 || off == -9) << cylinder << ": transition " << k << " off by " << off;
      early += off < 0;
      late += off > 0;
      ++cell;
    }
    if (cylinder < 40) {
      EXPECT_EQ(0u, early + late) << cylinder;
    } else {
      EXPECT_GT(early, 1000u) << cylinder;
      EXPECT_GT(late, 1000u) << cylinder;
    }
  }
}

TEST(FluxCodec, EmptyAndUnusableInput) {
  const auto data = randomTrack(7);
  EXPECT_TRUE(flux_trackcells(0, 0, nullptr).empty());
  EXPECT_TRUE(flux_encodetrack(0, 0, nullptr, kSampleHz).empty());
  EXPECT_TRUE(flux_encodetrack(0, 0, data.data(), 0).empty());

  const auto flux = flux_encodetrack(0, 0, data.data(), kSampleHz);
  const std::vector<std::uint32_t> silence(1000, 0xFFFFFFFFu), glitches(100000, 1);
  struct Case {
    const char* what;
    const std::uint32_t* flux;
    std::size_t count;
    std::uint32_t sampleHz;
  };
  const Case cases[] = {
      {"nothing", nullptr, 0, kSampleHz},
      {"no clock", flux.data(), flux.size(), 0},
      {"silence", silence.data(), 1000, kSampleHz},
      {"glitches", glitches.data(), glitches.size(), kSampleHz},
      {"a torn track", flux.data(), 3000, kSampleHz},
  };
  for (const Case& c : cases) {
    const FluxTrackRead read = flux_decodetrack(c.flux, c.count, c.sampleHz, 0, 0);
    EXPECT_FALSE(read.whole()) << c.what;
    EXPECT_EQ(kFluxTrackBytes, read.data.size()) << c.what;
    EXPECT_FALSE(read.problem().empty()) << c.what;
  }
}

}  // namespace
