// The few POSIX calls that the shared test helpers use and the Windows C
// runtime names otherwise; included before every source of the Windows tests.
#pragma once

#ifdef __cplusplus
#include <direct.h>
#include <io.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

// A fresh folder from a name ending in XXXXXX.
inline char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6) return nullptr;
  char* const tail = pattern + length - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(tail, "XXXXXX", 6);
    if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
#endif
