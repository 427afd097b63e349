// Time to pack a 1.44 MB floppy image into a setup program's archive (target:
// under one second): the demo floppy, and a full floppy of text and machine
// code as the hardest case.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/diskstream/diskstream.h"
#include "tools/lh5/lh5encoder.h"
#include "tools/packer/archivewriter.h"
#include "tools/packer/diskimage.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fullFloppy() {
  // Sentences from a small vocabulary, interleaved with this program's code.
  static const char* words[] = {"cylinder", "the",    "sector", "boot",  "disk",   "of",    "setup", "and",
                                "drive",    "format", "a",      "write", "verify", "image", "track", "head"};
  std::string code = readFile("/proc/self/exe");
  std::string image;
  std::uint32_t seed = 1;
  std::size_t codeAt = 0;
  while (image.size() < kDiskImageBytes) {
    for (int k = 0; k < 400; ++k) {
      seed = seed * 1664525u + 1013904223u;
      image += words[(seed >> 12) % 16];
      image += (seed >> 8) % 9 ? " " : ".\r\n";
    }
    image.append(code, codeAt % code.size(), 3000);
    codeAt += 3000;
  }
  image.resize(kDiskImageBytes);
  return image;
}

void pack(benchmark::State& state, const std::string& image) {
  std::size_t size = 0;
  for (auto _ : state) {
    PackMember member;
    member.name = "diskbldr.img";
    member.attributes = 32;
    member.data = pack_diskstream(reinterpret_cast<const std::uint8_t*>(image.data()));
    std::string out, error;
    pack_archive("host", member, out, error);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["archive_bytes"] = static_cast<double>(size);
}

void BM_PackDemoFloppy(benchmark::State& state) { pack(state, readFile(TARNWELL_DEMO_FLOPPY)); }
void BM_PackFullFloppy(benchmark::State& state) { pack(state, fullFloppy()); }

void BM_EncodeFullCylinder(benchmark::State& state) {
  const std::string image = fullFloppy();
  for (auto _ : state) {
    auto out = lh5_encode(reinterpret_cast<const std::uint8_t*>(image.data()), kDiskCylinderBytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDiskCylinderBytes);
}

BENCHMARK(BM_PackDemoFloppy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackFullFloppy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFullCylinder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
