// Wraps -lh5- data in a one-member LHA archive (level-0 header) so that real
// LHA programs can extract and check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The CRC-16 of LHA archives (reflected polynomial 0xA001, initial value 0).
inline std::uint16_t lhaCrc16(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// An archive with one member called name, holding original (whose -lh5- data
// is packed) in method -lh5-.
inline std::string lhaLevel0Archive(const std::string& name, const std::vector<std::uint8_t>& original,
                                    const std::vector<std::uint8_t>& packed) {
  std::string h;
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) h.push_back(static_cast<char>(v >> (8 * k)));
  };
  h += "-lh5-";
  put32(static_cast<std::uint32_t>(packed.size()));
  put32(static_cast<std::uint32_t>(original.size()));
  put32((46u << 25 | 1u << 21 | 1u << 16) | (12u << 11));  // 2026-01-01 12:00:00, DOS time then date
  h.push_back(0x20);                                       // attribute: archive
  h.push_back(0);                                          // header level 0
  h.push_back(static_cast<char>(name.size()));
  h += name;
  const std::uint16_t crc = lhaCrc16(original.data(), original.size());
  h.push_back(static_cast<char>(crc & 0xFF));
  h.push_back(static_cast<char>(crc >> 8));
  std::uint8_t sum = 0;
  for (char c : h) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  std::string archive;
  archive.push_back(static_cast<char>(h.size()));
  archive.push_back(static_cast<char>(sum));
  archive += h;
  archive.append(reinterpret_cast<const char*>(packed.data()), packed.size());
  archive.push_back(0);  // end of archive
  return archive;
}
