// Cylinders encoded, decoded, and both (a write and its read back), a second:
// the items/s figure is cylinders a second. Reading takes two revolutions of
// each track, as a verify after a write would read them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "flux/flux_codec.h"

namespace {

constexpr std::uint32_t kSampleHz = 72000000;
constexpr int kCylinder = 60;  // an inner one: precompensated

std::vector<std::uint8_t> cylinderData() {
  std::mt19937 rng(1);
  std::vector<std::uint8_t> data(2 * kFluxTrackBytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// Two revolutions of the track as read, starting somewhere in its middle.
std::vector<std::uint32_t> twoRevolutions(const std::vector<std::uint32_t>& revolution) {
  std::vector<std::uint32_t> flux(revolution.begin() + revolution.size() / 3, revolution.end() - 1);
  flux.back() += revolution.back();
  flux.insert(flux.end(), revolution.begin(), revolution.end() - 1);
  flux.insert(flux.end(), revolution.begin(), revolution.begin() + revolution.size() / 3);
  return flux;
}

void encodeCylinder(benchmark::State& state) {
  const auto data = cylinderData();
  for (auto _ : state) {
    for (int head = 0; head < 2; ++head)
      benchmark::DoNotOptimize(flux_encodetrack(kCylinder, head, data.data() + head * kFluxTrackBytes, kSampleHz));
  }
  state.SetItemsProcessed(state.iterations());
}

void decodeCylinder(benchmark::State& state) {
  const auto data = cylinderData();
  std::vector<std::uint32_t> flux[2];
  for (int head = 0; head < 2; ++head)
    flux[head] = twoRevolutions(flux_encodetrack(kCylinder, head, data.data() + head * kFluxTrackBytes, kSampleHz));
  for (auto _ : state) {
    for (int head = 0; head < 2; ++head) {
      const FluxTrackRead read = flux_decodetrack(flux[head].data(), flux[head].size(), kSampleHz, kCylinder, head);
      if (!read.whole()) state.SkipWithError(read.problem().c_str());
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void encodeAndDecodeCylinder(benchmark::State& state) {
  const auto data = cylinderData();
  for (auto _ : state) {
    for (int head = 0; head < 2; ++head) {
      const auto flux =
          twoRevolutions(flux_encodetrack(kCylinder, head, data.data() + head * kFluxTrackBytes, kSampleHz));
      const FluxTrackRead read = flux_decodetrack(flux.data(), flux.size(), kSampleHz, kCylinder, head);
      if (!read.whole()) state.SkipWithError(read.problem().c_str());
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(encodeCylinder)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeCylinder)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeAndDecodeCylinder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
