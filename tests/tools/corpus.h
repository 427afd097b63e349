// Test inputs for the -lh5- encoder: text, machine code, zeros, random bytes,
// the demo floppy and the edges of the format (window distance, match length,
// block size). Names are in lower case, as LHA programs extract level-0 names.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct CorpusFile {
  std::string name;
  Bytes bytes;
};

inline std::uint32_t nextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

inline Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(nextRandom(seed));
  return b;
}

inline Bytes pseudoText(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the",    "disk",       "setup",   "floppy", "cylinder", "image",  "boot",     "sector",
                                "write",  "and",        "of",      "to",     "a",        "verify", "Tarnwell", "drive",
                                "format", "compressed", "archive", "member", "block",    "window", "is",       "in"};
  std::string s;
  while (s.size() < n) {
    s += words[nextRandom(seed) % (sizeof words / sizeof *words)];
    s += nextRandom(seed) % 11 == 0 ? ".\r\n" : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

inline Bytes fileBytes(const std::string& path, std::size_t limit = ~std::size_t(0)) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > limit) b.resize(limit);
  return b;
}

inline std::vector<CorpusFile> encoderCorpus(const std::string& demoFloppy) {
  std::vector<CorpusFile> c;
  c.push_back({"text.txt", pseudoText(80000, 1)});
  c.push_back({"code.bin", fileBytes("/proc/self/exe", 80000)});
  c.push_back({"zeros.bin", Bytes(140000, 0)});  // more bytes than one block may hold
  c.push_back({"random.bin", randomBytes(40000, 2)});
  c.push_back({"floppy.img", fileBytes(demoFloppy)});
  c.push_back({"one.bin", Bytes{0x41}});
  c.push_back({"four.bin", Bytes{'a', 'a', 'a', 'a'}});
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  c.push_back({"all.bin", all});
  // Random bytes repeated at exactly the window distance, then just beyond it.
  Bytes far = randomBytes(8192, 3);
  far.insert(far.end(), far.begin(), far.begin() + 3000);
  Bytes beyond = randomBytes(8193, 4);
  beyond.insert(beyond.end(), beyond.begin(), beyond.begin() + 3000);
  far.insert(far.end(), beyond.begin(), beyond.end());
  c.push_back({"far.bin", far});
  // Long runs with short interruptions: lengths of 256 and just below.
  Bytes runs;
  for (int k = 0; k < 300; ++k) {
    runs.insert(runs.end(), 250 + k % 13, static_cast<std::uint8_t>(k % 3));
    runs.push_back(static_cast<std::uint8_t>(k));
  }
  c.push_back({"runs.bin", runs});
  return c;
}
