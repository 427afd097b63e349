// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, result complemented): check value 0xCBF43926 for "123456789".
// The caller owns the running value and passes it through begin, update, end.
#pragma once

#include <cstdint>

// Fills the shared table. crc_update builds it on first use as well.
bool crc_maketable();
// Starts a running CRC.
bool crc_begin(std::uint32_t& crc);
// Folds count bytes into a running CRC; count 0 returns false and changes nothing.
bool crc_update(const void* buffer, std::uint32_t count, std::uint32_t& crc);
// Finishes a running CRC.
bool crc_end(std::uint32_t& crc);

// The CRC of a whole file; false if it cannot be read.
bool crc_file(const char* path, std::uint32_t& crc);
// The CRC of count bytes from start (only the bytes that exist, for a short
// file); false if the file cannot be opened or read. Pumps window messages between
// chunks (support/hooks.h).
bool crc_filerange(const char* path, std::uint32_t start, std::uint32_t count, std::uint32_t& crc);
