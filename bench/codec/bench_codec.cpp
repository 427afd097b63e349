// Decode speed of our -lh5- decoder beside liblhasa and libarchive, on the
// same streams made by jlha: about 2 MB of text and 2 MB of machine code.
// Prints each decoder's MB/s and our ratio to each peer at the end.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lha_decoder.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/ccompress.h"
#include "support/crc.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

struct Sample {
  std::string name;
  Bytes original;
  Bytes lzh;  // a one-member level-0 .lzh as jlha wrote it
  Bytes raw;  // its -lh5- data
  Bytes method1, method3;
};
std::vector<Sample> samples;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes text(size_t n) {
  static const char* const words[] = {"the",   "floppy", "cylinder", "sector", "boot", "setup",    "disk",
                                      "image", "write",  "verify",   "track",  "head", "drive",    "format",
                                      "of",    "and",    "to",       "a",      "is",   "Tarnwell", "manager"};
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < n) {
    const std::string w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 11 == 0 ? '\n' : rng() % 7 == 0 ? ',' : ' ');
  }
  out.resize(n);
  return out;
}

Bytes machineCode(size_t n) {
  Bytes out;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/proc/self/exe"}) {
    const Bytes b = readFile(path);
    out.insert(out.end(), b.begin(), b.end());
  }
  if (out.size() < n) throw std::runtime_error("not enough machine code");
  out.resize(n);
  return out;
}

// Packs data with "jlha a0o5q" (level-0 header, -lh5-) in a fresh folder.
Bytes jlha(const Bytes& data) {
  char folder[] = "/tmp/bench-codec-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
  const std::string dir = folder;
  std::ofstream(dir + "/data.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execlp("jlha", "jlha", "a0o5q", "out.lzh", "data.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const Bytes lzh = readFile(dir + "/out.lzh");
  std::filesystem::remove_all(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lzh.size() < 24) throw std::runtime_error("jlha failed");
  return lzh;
}

std::uint32_t crc32Of(const Bytes& b) {
  std::uint32_t crc;
  crc_begin(crc);
  crc_update(b.data(), static_cast<std::uint32_t>(b.size()), crc);
  crc_end(crc);
  return crc;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Sample makeSample(const std::string& name, Bytes original) {
  Sample s{name, std::move(original), {}, {}, {}, {}};
  s.lzh = jlha(s.original);
  const size_t headerSize = s.lzh[0];
  if (std::memcmp(&s.lzh[2], "-lh5-", 5) != 0) throw std::runtime_error("jlha did not use -lh5-");
  std::uint32_t packed;
  std::memcpy(&packed, &s.lzh[7], 4);
  s.raw.assign(s.lzh.begin() + static_cast<long>(2 + headerSize),
               s.lzh.begin() + static_cast<long>(2 + headerSize + packed));
  const auto size = static_cast<std::uint32_t>(s.original.size());
  s.method3 = {3};
  put32(s.method3, crc32Of(s.original));
  put32(s.method3, size);
  put32(s.method3, crc32Of(s.raw));
  put32(s.method3, static_cast<std::uint32_t>(s.raw.size()));
  s.method3.insert(s.method3.end(), s.raw.begin(), s.raw.end());
  s.method1 = {1};
  s.method1.insert(s.method1.end(), s.raw.begin(), s.raw.end());
  put32(s.method1, crc32Of(s.original));
  put32(s.method1, size);
  return s;
}

// The decoders; each fills out (sized to the original) and returns the bytes produced.
size_t ours(const Bytes& stream, Bytes& out) {
  static CCompress codec;
  if (codec.ccm_decompressmemory(stream.data(), out.data(), 0, static_cast<std::int32_t>(stream.size()), 0,
                                 static_cast<std::uint32_t>(out.size())) != ccm_noerror)
    return 0;
  return static_cast<size_t>(codec.outputlength);
}

struct MemoryReader {
  const Bytes* data;
  size_t pos;
};

size_t lhasaRead(void* buf, size_t len, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  const size_t n = std::min(len, r->data->size() - r->pos);
  std::memcpy(buf, r->data->data() + r->pos, n);
  r->pos += n;
  return n;
}

size_t lhasa(const Sample& s, Bytes& out) {
  static char name[] = "-lh5-";
  MemoryReader reader{&s.raw, 0};
  LHADecoder* d = lha_decoder_new(lha_decoder_for_name(name), lhasaRead, &reader, out.size());
  if (!d) return 0;
  size_t done = 0;
  while (done < out.size()) {
    const size_t n = lha_decoder_read(d, out.data() + done, out.size() - done);
    if (n == 0) break;
    done += n;
  }
  lha_decoder_free(d);
  return done;
}

size_t libarchive(const Sample& s, Bytes& out) {
  struct archive* a = archive_read_new();
  archive_read_support_format_lha(a);
  size_t done = 0;
  struct archive_entry* entry;
  if (archive_read_open_memory(a, s.lzh.data(), s.lzh.size()) == ARCHIVE_OK &&
      archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    for (;;) {
      const la_ssize_t n = archive_read_data(a, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  archive_read_free(a);
  return done;
}

enum Decoder { kOursMethod1, kOursMethod3, kLhasa, kLibarchive };
const char* const kDecoderNames[] = {"ours_method1", "ours_method3", "lhasa", "libarchive"};

size_t run(Decoder d, const Sample& s, Bytes& out) {
  switch (d) {
    case kOursMethod1: return ours(s.method1, out);
    case kOursMethod3: return ours(s.method3, out);
    case kLhasa: return lhasa(s, out);
    case kLibarchive: return libarchive(s, out);
  }
  return 0;
}

void decode(benchmark::State& state, Decoder d, const Sample* s) {
  Bytes out(s->original.size());
  if (run(d, *s, out) != out.size() || out != s->original) {
    state.SkipWithError("wrong result");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(run(d, *s, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s->original.size()));
}

// Keeps each benchmark's rate for the summary: the median when repeated.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;  // name -> bytes per second
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end() || r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Iteration || median) rates[r.run_name.str()] = it->second;
    }
  }
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  samples.push_back(makeSample("text", text(2 << 20)));
  samples.push_back(makeSample("binary", machineCode(2 << 20)));
  for (const Sample& s : samples) {
    for (Decoder d : {kOursMethod1, kOursMethod3, kLhasa, kLibarchive}) {
      benchmark::RegisterBenchmark((s.name + "/" + kDecoderNames[d]).c_str(), decode, d, &s)
          ->Unit(benchmark::kMillisecond);
    }
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-8s %9s %9s %9s %9s %14s %18s\n", "stream", "ours m1", "ours m3", "lhasa", "libarch", "m1/lhasa",
              "m1/libarchive");
  for (const Sample& s : samples) {
    double rate[4] = {};
    for (int d = 0; d < 4; ++d) rate[d] = reporter.rates[s.name + "/" + kDecoderNames[d]] / 1e6;
    std::printf("%-8s %9.1f %9.1f %9.1f %9.1f %14.2f %18.2f   (MB/s; %zu -> %zu bytes)\n", s.name.c_str(), rate[0],
                rate[1], rate[2], rate[3], rate[2] > 0 ? rate[0] / rate[2] : 0.0, rate[3] > 0 ? rate[0] / rate[3] : 0.0,
                s.raw.size(), s.original.size());
  }
  benchmark::Shutdown();
  return 0;
}
