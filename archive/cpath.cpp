#include "archive/cpath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/errreport.h"

namespace {
constexpr int kNameTries = 256;
constexpr std::size_t kLetters = 8;

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The search for an ordinary file of that name: folders and other kinds of
// file do not count. Whatever else holds the name makes the exclusive create
// of the temporary file fail later.
bool ordinaryFileExists(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

bool CPath::cpa_setpath(const char* text) {
  if (!text) text = "";
  const std::size_t length = std::strlen(text);
  std::size_t split = length;  // characters of the directory part
  while (split > 0 && !isSeparator(text[split - 1])) --split;
  if (length > kFullPathSize - 1 || split > kDirectorySize - 1 || length - split > kFileNameSize - 1) {
    err_report("cpa_setpath", 16, "Path is too large.");
    return false;
  }
  std::memcpy(fullpath, text, length + 1);
  std::memcpy(directory, text, split);
  directory[split] = '\0';
  std::memcpy(filename, text + split, length - split + 1);
  return true;
}

bool CPath::cpa_gettempname() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::size_t dirLength = std::strlen(directory);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    for (std::size_t i = 0; i < kLetters; ++i) filename[i] = static_cast<char>('a' + std::rand() % 26);
    std::memcpy(filename + kLetters, ".tmp", 5);
    std::memcpy(fullpath, directory, dirLength);
    std::memcpy(fullpath + dirLength, filename, kLetters + 5);
    if (!ordinaryFileExists(fullpath)) return true;
  }
  err_report("cpa_gettempname", 33, "Failure to generate random name.");
  return false;
}
