#include "platform/win32/module.h"

#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {
constexpr const char* kSelf = "/proc/self/exe";
constexpr const char kDeletedMark[] = " (deleted)";

std::string& overridePath() {
  static std::string path;
  return path;
}

// The kernel names a removed or replaced executable "PATH (deleted)"; the
// mark is no part of the name, unless a file of that very name is running.
std::string withoutDeletedMark(const std::string& path) {
  const std::size_t mark = sizeof kDeletedMark - 1;
  if (path.size() <= mark || path.compare(path.size() - mark, mark, kDeletedMark) != 0) return path;
  struct stat named = {}, running = {};
  if (stat(path.c_str(), &named) == 0 && stat(kSelf, &running) == 0 && named.st_dev == running.st_dev &&
      named.st_ino == running.st_ino)
    return path;
  return path.substr(0, path.size() - mark);
}

std::string readLink(const char* link) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink(link, buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

// Started as "ld.so ./setup.exe" (the way to run a program from a noexec
// mount), the kernel ran the loader: /proc/self/exe is the loader, and the
// program's own file is known only by the name the loader was given. The
// kernel then loaded no interpreter for a program that names one, and says
// so with a base address of 0.
int namesInterpreter(dl_phdr_info* info, size_t, void* found) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_INTERP) *static_cast<bool*>(found) = true;
  return 1;  // the first object is the program itself
}
bool startedThroughLoader() {
  bool dynamic = false;
  dl_iterate_phdr(namesInterpreter, &dynamic);
  return dynamic && getauxval(AT_BASE) == 0;
}

// Device and inode of the file this code was mapped from, as the kernel's
// list of mappings gives them.
bool mappedFile(dev_t* device, ino_t* inode) {
  std::ifstream maps("/proc/self/maps");
  const auto here = reinterpret_cast<std::uintptr_t>(&mappedFile);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0, offset = 0, node = 0;
    unsigned major = 0, minor = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s %llx %x:%x %llu", &start, &end, permissions, &offset, &major, &minor,
                    &node) != 7)
      continue;
    if (here < start || here >= end) continue;
    *device = makedev(major, minor);
    *inode = static_cast<ino_t>(node);
    return node != 0;
  }
  return false;
}

struct RunningFile {
  std::string path;   // where it stood at start; empty when unknown
  std::string image;  // opens it, whatever stands at path by now
};

// The name the loader was given, taken only when it opens the very file
// whose code runs; held open so that it still reads that file when the name
// has been replaced.
RunningFile throughLoader(const char* name) {
  RunningFile found;
  dev_t device = 0;
  ino_t inode = 0;
  if (!name || !mappedFile(&device, &inode)) return found;
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return found;
  struct stat info = {};
  char* real = realpath(name, nullptr);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device || info.st_ino != inode || !real) {
    close(fd);
    std::free(real);
    return found;
  }
  found.path = real;
  found.image = "/proc/self/fd/" + std::to_string(fd);
  std::free(real);
  return found;
}

RunningFile findRunningFile(int argc, char** argv) {
  if (startedThroughLoader()) return throughLoader(argc > 0 && argv ? argv[0] : nullptr);
  const std::string path = readLink(kSelf);
  return path.empty() ? RunningFile{} : RunningFile{withoutDeletedMark(path), kSelf};
}

// Found by win32_findmodule at start-up; a program that never called it (a
// test program) finds it on first use, from /proc/self/exe alone.
RunningFile& runningFile(int argc = 0, char** argv = nullptr) {
  static RunningFile file = findRunningFile(argc, argv);
  return file;
}
}  // namespace

void win32_findmodule(int argc, char** argv) { runningFile(argc, argv); }

std::string win32_modulepath() {
  if (!overridePath().empty()) return overridePath();
  return runningFile().path;
}

std::string win32_moduleimage() {
  if (!overridePath().empty()) return overridePath();
  return runningFile().image;
}

std::string win32_moduleproblem() {
  if (!overridePath().empty() || !runningFile().image.empty()) return std::string();
  struct stat info = {};
  if (stat("/proc/self", &info) != 0)
    return "/proc is not mounted, and setup.exe needs it to read its own file and to check the drives";
  if (startedThroughLoader()) return "it cannot find its own file; start it directly (./setup.exe), not through ld.so";
  return "it cannot find its own file";
}

void win32_setmodulepath_for_testing(const std::string& path) { overridePath() = path; }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const std::string path = win32_modulepath();
  if (path.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  const size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}
