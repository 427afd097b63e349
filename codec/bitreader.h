// The decoder's fast view of the bit stream: up to 64 bits of look-ahead in
// one register, refilled eight bytes at a time from memory (a byte at a time
// near the end, and from a file). It fetches exactly the bytes the 16-bit bit
// stream would (never past compleft; 0xFF for an unreadable file byte; zeros
// beyond the end), only earlier. load() takes over the bit stream's state and
// store() hands it back, giving back the bytes fetched ahead, so the fields
// bitbuffer, nextbyte, nextbytebits and compleft stay exactly what the 16-bit
// bit stream would hold at the same point.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/ccompress.h"

struct CCompressBitReader {
  std::uint64_t acc = 0;   // the next bits of the stream, next bit in bit 63
  int bits = 0;            // valid bits in acc (whole bytes end at bit 64 - bits)
  std::uint32_t left = 0;  // compressed bytes not yet fetched
  const std::uint8_t* next = nullptr;
  std::FILE* file = nullptr;
  std::uint32_t substituted = 0;  // 0xFF bytes fetched for unreadable file bytes
  std::uint64_t beyond = 0;       // zero bytes supplied after the end

  void load(const CCompress& c) {
    const int held = c.nextbytebits;
    acc = static_cast<std::uint64_t>(c.bitbuffer) << 48;
    if (held > 0) acc |= static_cast<std::uint64_t>(c.nextbyte & ((1u << held) - 1)) << (48 - held);
    bits = 16 + held;
    left = c.compleft;
    next = c.compNext_;
    file = c.inputkind == ccm_inputfile ? c.inputfile : nullptr;
    if (!file && !next) left = 0;
    substituted = 0;
    beyond = 0;
  }

  void store(CCompress& c) {
    if (bits < 16) refill();
    const int excess = (bits - 16) >> 3;  // whole bytes the 16-bit stream would not hold yet
    const int held = (bits - 16) & 7;
    int giveBack = excess;
    const int zeros = beyond < static_cast<std::uint64_t>(giveBack) ? static_cast<int>(beyond) : giveBack;
    giveBack -= zeros;
    if (file) {
      const int unread = substituted < static_cast<std::uint32_t>(giveBack) ? static_cast<int>(substituted) : giveBack;
      const int reread = giveBack - unread;
      if (reread > 0) std::fseek(file, -static_cast<long>(reread), SEEK_CUR);
    } else {
      next -= giveBack;
    }
    left += static_cast<std::uint32_t>(giveBack);
    c.compleft = left;
    c.compNext_ = file ? nullptr : next;
    c.bitbuffer = static_cast<std::uint16_t>(acc >> 48);
    c.nextbytebits = static_cast<std::int16_t>(held);
    c.nextbyte = static_cast<std::uint16_t>((acc << (8 + held)) >> 56);
  }

  // Makes at least 56 bits valid.
  inline void refill() {
    if (file)
      refillSlow();
    else
      refillMemory();
  }

  // refill() for memory input: eight bytes at a time while eight are left.
  inline void refillMemory() {
    if (left >= 8) {
      std::uint64_t word;
      __builtin_memcpy(&word, next, 8);
      word = __builtin_bswap64(word);
      acc |= word >> bits;
      const int taken = (63 - bits) >> 3;
      next += taken;
      left -= static_cast<std::uint32_t>(taken);
      bits |= 56;
      return;
    }
    refillSlow();
  }

  void refillSlow() {
    while (bits <= 56) {
      std::uint64_t byte = 0;
      if (left > 0) {
        --left;
        if (file) {
          const int ch = getc_unlocked(file);  // one thread per codec object
          if (ch == EOF) {
            byte = 0xFF;
            ++substituted;
          } else {
            byte = static_cast<std::uint64_t>(ch);
          }
        } else {
          byte = *next++;
        }
        acc |= byte << (56 - bits);
      } else {
        ++beyond;
      }
      bits += 8;
    }
  }

  std::uint32_t peek(int n) const { return n == 0 ? 0 : static_cast<std::uint32_t>(acc >> (64 - n)); }
  void consume(int n) {
    acc <<= n;
    bits -= n;
  }
  // n from 0 to 16; the caller has refilled.
  std::uint32_t get(int n) {
    const std::uint32_t v = peek(n);
    consume(n);
    return v;
  }
};
