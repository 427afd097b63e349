#ifdef _WIN32
#define _CRT_RAND_S  // rand_s, the system's random source there
#endif
#include "archive/cpath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef _WIN32
#include <sys/random.h>
#include <unistd.h>
#endif

#include "support/errreport.h"
#include "support/report_place.h"

namespace {
// Where the path reports its failures (operation and number in the log).
constexpr ReportPlace kSetPathReport{"cpa_setpath", 16};
constexpr ReportPlace kTempNameReport{"cpa_gettempname", 33};

constexpr int kNameTries = 256;
constexpr std::size_t kLetters = 8;
// The largest multiple of 26 a byte holds: bytes from it on are drawn again,
// so that every letter is equally likely.
constexpr unsigned kFairBytes = 26 * (256 / 26);

void (*g_nameSource)(int attempt, unsigned char bytes[8]) = nullptr;

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Whatever holds the name makes it taken: a file, a folder, a link (even one
// that leads nowhere), a pipe. Another program may have put it there to make
// the temporary file land somewhere else or fail.
bool nameTaken(const char* path) {
#ifdef _WIN32
  struct stat info {};
  return stat(path, &info) == 0 || errno != ENOENT;
#else
  struct stat info {};
  return lstat(path, &info) == 0 || errno != ENOENT;
#endif
}

// Bytes from the system's random source. Names must not be foretold: one that
// another program can guess it can take first.
void randomBytes(unsigned char* out, std::size_t count) {
#ifdef _WIN32
  for (std::size_t i = 0; i < count; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = static_cast<unsigned>(std::rand());
    out[i] = static_cast<unsigned char>(value);
  }
#else
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = getrandom(out + done, count - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (done == count) return;
  // A kernel without getrandom: its device; failing that, the clock and the
  // process, which at least differ between two programs started together.
  // The exclusive create of the file keeps a foretold name harmless.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (done < count) {
      const ssize_t n = read(fd, out + done, count - done);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  static unsigned long long counter = 0;
  unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                           (static_cast<unsigned long long>(getpid()) << 40) ^ ++counter;
  for (; done < count; ++done) {
    mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    out[done] = static_cast<unsigned char>(mix >> 56);
  }
#endif
}

// The eight letters of the attempt-th name.
void nameLetters(int attempt, char* letters) {
  unsigned char bytes[kLetters];
  if (g_nameSource) {
    g_nameSource(attempt, bytes);
    for (std::size_t i = 0; i < kLetters; ++i) letters[i] = static_cast<char>('a' + bytes[i] % 26);
    return;
  }
  for (std::size_t i = 0; i < kLetters; ++i) {
    unsigned char byte = 0;
    do randomBytes(&byte, 1);
    while (byte >= kFairBytes);
    letters[i] = static_cast<char>('a' + byte % 26);
  }
}
}  // namespace

void cpa_setnamesource_for_testing(void (*source)(int attempt, unsigned char bytes[8])) { g_nameSource = source; }

bool CPath::cpa_setpath(const char* text) {
  if (!text) text = "";
  const std::size_t length = std::strlen(text);
  std::size_t split = length;  // characters of the directory part
  while (split > 0 && !isSeparator(text[split - 1])) --split;
  if (length > kFullPathSize - 1 || split > kDirectorySize - 1 || length - split > kFileNameSize - 1) {
    err_report(kSetPathReport.operation, kSetPathReport.number, "Path is too large.", boxes);
    return false;
  }
  std::memcpy(fullpath, text, length + 1);
  std::memcpy(directory, text, split);
  directory[split] = '\0';
  std::memcpy(filename, text + split, length - split + 1);
  return true;
}

bool CPath::cpa_gettempname() {
  const std::size_t dirLength = std::strlen(directory);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    nameLetters(attempt, filename);
    std::memcpy(filename + kLetters, ".tmp", 5);
    std::memcpy(fullpath, directory, dirLength);
    std::memcpy(fullpath + dirLength, filename, kLetters + 5);
    if (!nameTaken(fullpath)) return true;
  }
  err_report(kTempNameReport.operation, kTempNameReport.number, "Failure to generate random name.", boxes);
  return false;
}
