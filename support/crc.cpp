#include "support/crc.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "support/hooks.h"

namespace {
// g_table[0] is the byte table; g_table[k][n] is the CRC of byte n followed by k
// zero bytes, so that eight bytes fold in with eight independent lookups.
std::uint32_t g_table[8][256];
bool g_tableBuilt = false;

constexpr std::uint32_t kChunkSize = 16384;
}  // namespace

bool crc_maketable() {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    g_table[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k) g_table[k][n] = g_table[0][g_table[k - 1][n] & 0xFF] ^ (g_table[k - 1][n] >> 8);
  g_tableBuilt = true;
  return true;
}

bool crc_begin(std::uint32_t& crc) {
  crc = 0xFFFFFFFFu;
  return true;
}

bool crc_update(const void* buffer, std::uint32_t count, std::uint32_t& crc) {
  if (count == 0) return false;
  if (!g_tableBuilt) crc_maketable();
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::uint32_t c = crc;
  std::uint32_t i = 0;
  // count - i cannot wrap where i + 8 could, near a count of 4 GiB.
  for (; count - i >= 8; i += 8) {
    const std::uint32_t lo = c ^ (p[i] | p[i + 1] << 8 | p[i + 2] << 16 | static_cast<std::uint32_t>(p[i + 3]) << 24);
    c = g_table[7][lo & 0xFF] ^ g_table[6][(lo >> 8) & 0xFF] ^ g_table[5][(lo >> 16) & 0xFF] ^ g_table[4][lo >> 24] ^
        g_table[3][p[i + 4]] ^ g_table[2][p[i + 5]] ^ g_table[1][p[i + 6]] ^ g_table[0][p[i + 7]];
  }
  for (; i < count; ++i) c = g_table[0][(c ^ p[i]) & 0xFF] ^ (c >> 8);
  crc = c;
  return true;
}

bool crc_end(std::uint32_t& crc) {
  crc = ~crc;
  return true;
}

bool crc_file(const char* path, std::uint32_t& crc) {
  if (access(path, R_OK) != 0) return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fclose(f);
  if (size < 0) return false;
  return crc_filerange(path, 0, static_cast<std::uint32_t>(size), crc);
}

bool crc_filerange(const char* path, std::uint32_t start, std::uint32_t count, std::uint32_t& crc) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunkSize]);
  if (!chunk) {
    std::fclose(f);
    return false;
  }
  std::fseek(f, static_cast<long>(start), SEEK_SET);
  crc_begin(crc);
  std::uint32_t wanted = count;
  // The range ends the reading: chunks after it would add nothing.
  while (wanted > 0) {
    const size_t got = std::fread(chunk.get(), 1, kChunkSize, f);
    if (got == 0) break;
    supportPumpMessages();
    const std::uint32_t take = got < wanted ? static_cast<std::uint32_t>(got) : wanted;
    wanted -= take;
    crc_update(chunk.get(), take, crc);
  }
  crc_end(crc);
  // A read error (a folder, a failing medium) is not the end of the file.
  const bool readWell = !std::ferror(f);
  std::fclose(f);
  return readWell;
}
