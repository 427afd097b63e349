/*
 * Writes and reads unsigned values least significant byte first: 16- and 32-bit appends to a
 * string and a 32-bit read from memory.
 */
#pragma once

#include <cstdint>
#include <string>

inline void appendLittleEndian16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
inline void appendLittleEndian32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint32_t readLittleEndian32(const void* at) {
  const auto* p = static_cast<const std::uint8_t*>(at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
