// -lh5- data made by a real LHA encoder decodes byte for byte, framed as
// method 3 (header framing) and as method 1 (trailer framing), from memory
// and from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "codec/ccompress.h"
#include "tests/codec/lzh.h"
#include "tests/codec/streams.h"
#include "tests/common/temp_dir.h"

namespace {
// The same seed always gives the same bytes. After each drawn word comes a newline about one time
// in eleven, otherwise a space, and the last word is cut so the result is exactly n bytes.
Bytes text(size_t n, unsigned seed) {
  static const char* const words[] = {"the",      "floppy",  "cylinder", "sector", "boot", "setup", "disk",
                                      "image",    "write",   "verify",   "track",  "head", "drive", "format",
                                      "Tarnwell", "manager", "of",       "and",    "to",   "a",     "is"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    const std::string w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// Only the first nine tenths are random; for example, n = 200000 gives 180000 random bytes and
// then 20000 zeros.
Bytes randomThenZeros(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n, 0);
  for (size_t i = 0; i < n * 9 / 10; ++i) out[i] = static_cast<std::uint8_t>(rng());
  return out;
}

// Reads the running test binary itself through the Linux /proc path and keeps at most its first
// 600000 bytes as a sample of real machine code.
Bytes machineCode() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > 600000) b.resize(600000);
  return b;
}

// Repeats a cycle of 100000 bytes of text, the machine code and 50000 random-then-zero bytes until
// n is reached. Text and random parts take a fresh seed each time, so no cycle repeats exactly,
// and the result is then truncated to n.
Bytes several(size_t n) {
  Bytes out;
  const Bytes code = machineCode();
  unsigned seed = 1;
  while (out.size() < n) {
    const Bytes t = text(100000, seed++);
    out.insert(out.end(), t.begin(), t.end());
    out.insert(out.end(), code.begin(), code.end());
    const Bytes r = randomThenZeros(50000, seed++);
    out.insert(out.end(), r.begin(), r.end());
  }
  out.resize(n);
  return out;
}

// One cylinder of a floppy image as the disk job decodes it: 18,432 bytes of
// sectors, mostly empty, some holding text and code.
Bytes cylinder() {
  // The layout of the image is zeros, 5000 text bytes at 512, 3000 code bytes at 9216, and 0xF6
  // filling everything from 15360 to the end.
  Bytes out(18432, 0);
  const Bytes t = text(5000, 9);
  std::copy(t.begin(), t.end(), out.begin() + 512);
  const Bytes code = machineCode();
  std::copy(code.begin() + 4096, code.begin() + 4096 + 3000, out.begin() + 9216);
  for (size_t i = 15360; i < out.size(); ++i) out[i] = 0xF6;
  return out;
}

class Interop : public ::testing::Test {
 protected:
  struct Sample {
    Bytes original;
    LzhMember member;
  };
  static std::map<std::string, Sample>* samples;
  static TempDir* dir;

  // Runs once for the whole suite. It writes all 13 files, packs them in a single jlha run, and
  // pairs each member with its original by name. Any member name not among the files throws. The
  // map and directory stay on the heap until TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    dir = new TempDir;
    samples = new std::map<std::string, Sample>;
    const std::map<std::string, Bytes> files = {
        {"text.txt", text(200000, 1)},
        {"machine.bin", machineCode()},
        {"zeros.bin", Bytes(300000, 0)},
        {"random.bin", randomThenZeros(200000, 2)},
        {"t8191.txt", text(8191, 3)},
        {"t8192.txt", text(8192, 4)},
        {"t8193.txt", text(8193, 5)},
        {"t65535.txt", text(65535, 6)},
        {"t65536.txt", text(65536, 7)},
        {"t65537.txt", text(65537, 8)},
        {"several.bin", several(5 * 1024 * 1024)},
        {"cylinder.img", cylinder()},
        {"empty.txt", {}},
    };
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
      dir->write(name, std::string(data.begin(), data.end()));
      names.push_back(name);
    }
    for (LzhMember& m : jlhaPack(*dir, names)) {
      const auto it = files.find(m.name);
      if (it == files.end()) throw std::runtime_error("unexpected member " + m.name);
      // The name is copied first because m is moved into the Sample in the same statement that
      // uses the name as the key.
      const std::string name = m.name;
      (*samples)[name] = Sample{it->second, std::move(m)};
    }
  }
  static void TearDownTestSuite() {
    delete samples;
    delete dir;
  }
};
std::map<std::string, Interop::Sample>* Interop::samples = nullptr;
TempDir* Interop::dir = nullptr;

TEST_F(Interop, EveryFileWasPackedWithLh5) {
  ASSERT_EQ(samples->size(), 13u);
  for (const auto& [name, s] : *samples) {
    // The empty file is stored without compression and has no data, so the method and size checks
    // do not apply to it.
    if (s.original.empty()) continue;
    EXPECT_EQ(s.member.method, "-lh5-") << name;
    EXPECT_EQ(s.member.originalSize, s.original.size()) << name;
    EXPECT_LT(s.member.data.size(), s.original.size()) << name;
  }
}

// The output capacity is exactly the size, as for the disk job's cylinders.
TEST_F(Interop, DecodesByteIdenticalInBothFramings) {
  for (const auto& [name, s] : *samples) {
    // Method 3 puts size and CRC in a header before the data, and method 1 puts them in a trailer
    // after it.
    for (std::uint8_t method : {3, 1}) {
      const Bytes stream =
          method == 3 ? frameHeader(3, s.member.data, s.original) : frameTrailer(1, s.member.data, s.original);
      CCompress c;
      c.reporterrors = 0;
      // The extra last byte stays 0xEE only if the decoder writes nothing past the requested size.
      Bytes out(s.original.size() + 1, 0xEE);
      const auto size = static_cast<std::uint32_t>(s.original.size());
      ASSERT_EQ(c.ccm_decompressmemory(stream.data(), out.data(), 0, static_cast<std::int32_t>(stream.size()), 0, size),
                ccm_noerror)
          << name << " method " << int(method);
      EXPECT_TRUE(std::equal(s.original.begin(), s.original.end(), out.begin())) << name;
      EXPECT_EQ(out.back(), 0xEE) << name;
      EXPECT_EQ(c.outputlength, static_cast<std::int32_t>(size));
    }
  }
}

TEST_F(Interop, DecodesFromAFileAsTheArchiveDoes) {
  for (const char* name : {"several.bin", "t8193.txt", "machine.bin"}) {
    const Sample& s = samples->at(name);
    const Bytes stream = frameHeader(3, s.member.data, s.original);
    // The stream is placed between an 11-byte prefix and a trailing '!'. The fseek to 11 starts
    // reading at the stream, and the final fgetc checks that exactly stream.size() bytes were
    // consumed.
    Bytes content = bytes("host prefix");
    content.insert(content.end(), stream.begin(), stream.end());
    content.push_back('!');
    const std::string path = dir->write(std::string(name) + ".stream", std::string(content.begin(), content.end()));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 11, SEEK_SET);
    CCompress c;
    c.reporterrors = 0;
    Bytes out(s.original.size());
    EXPECT_EQ(c.ccm_decompressfile(f, out.data(), -1, static_cast<std::int32_t>(stream.size()), 0,
                                   static_cast<std::uint32_t>(out.size())),
              ccm_noerror)
        << name;
    EXPECT_EQ(out, s.original) << name;
    EXPECT_EQ(std::fgetc(f), '!');

    // The same data without framing, as a preset.
    c.ccm_setpreset(1, static_cast<std::uint32_t>(s.original.size()), crc32Of(s.original));
    out.assign(out.size(), 0);
    EXPECT_EQ(c.ccm_decompressfile(f, out.data(), 11 + 17, static_cast<std::int32_t>(s.member.data.size()), 0,
                                   static_cast<std::uint32_t>(out.size())),
              ccm_noerror);
    EXPECT_EQ(out, s.original) << name;
    std::fclose(f);
  }
}

TEST_F(Interop, EmptyFileDecodesFromNoCompressedBytes) {
  // jlha stores an empty file (-lh0-) with no data at all; as compressed
  // data that is an empty stream, and it decodes to nothing.
  const Sample& empty = samples->at("empty.txt");
  EXPECT_EQ(empty.member.originalSize, 0u);
  ASSERT_TRUE(empty.member.data.empty());
  for (std::uint8_t method : {3, 1}) {
    const Bytes stream = method == 3 ? frameHeader(3, empty.member.data, {}) : frameTrailer(1, empty.member.data, {});
    CCompress c;
    // The capacity is zero, so this single byte must still hold 0xEE after decoding.
    std::uint8_t out = 0xEE;
    EXPECT_EQ(c.ccm_decompressmemory(stream.data(), &out, 0, static_cast<std::int32_t>(stream.size()), 0, 0),
              ccm_noerror);
    EXPECT_EQ(out, 0xEE);
    EXPECT_EQ(c.outputlength, 0);
  }
}
}  // namespace
