// compare_jlha [FILE...]: compresses each file with our -lh5- encoder and with
// jlha (a0o5q: -lh5-, level-0 header) and prints both sizes of the compressed
// data (headers excluded), per file and in total. Without arguments it uses a
// set of its own: the demo floppy, text, machine code, zeros and random bytes,
// and also shows the demo floppy's packed disk image stream (80 cylinders
// packed one by one, as setup.exe carries them).
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/diskstream/diskstream.h"
#include "tools/lh5/lh5encoder.h"
#include "tools/packer/diskimage.h"

extern char** environ;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool run(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// jlha's compressed size and method for path, from its level-0 header.
bool jlhaSize(const std::string& path, std::string& method, long& size) {
  char pattern[] = "/tmp/compare-jlha-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string dir = pattern;
  std::filesystem::copy_file(path, dir + "/input.bin");
  const bool ok = run({"jlha", "a0o5q", "out.lzh", "input.bin"}, dir);
  const std::string archive = readFile(dir + "/out.lzh");
  std::filesystem::remove_all(dir);
  if (!ok || archive.size() < 22) return false;
  const int level = static_cast<unsigned char>(archive[20]);
  if (level != 0 && level != 2) return false;
  method = archive.substr(2, 5);
  std::uint32_t packed;
  std::memcpy(&packed, &archive[7], 4);
  size = packed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  char pattern[] = "/tmp/compare-inputs-XXXXXX";
  std::string own;
  if (files.empty()) {
    own = mkdtemp(pattern);
    auto write = [&](const std::string& name, const std::string& bytes) {
      std::ofstream(own + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      files.push_back(own + "/" + name);
    };
    files.push_back(TARNWELL_DEMO_FLOPPY);
    for (const char* text : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0"})
      if (std::filesystem::exists(text)) files.push_back(text);
    write("code.bin", readFile("/proc/self/exe"));
    const std::string cc1 = readFile("/usr/bin/cmake");
    if (!cc1.empty()) write("cmake-1MB.bin", cc1.substr(0, 1 << 20));
    write("zeros.bin", std::string(1 << 20, '\0'));
    std::string noise(256 << 10, '\0');
    std::uint32_t seed = 7;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    write("random.bin", noise);
  }

  std::printf("%-40s %10s %12s %10s %8s %8s\n", "file", "size", "jlha", "ours", "saving", "seconds");
  long totalJlha = 0, totalOurs = 0;
  bool allSmaller = true;
  for (const std::string& path : files) {
    const std::string bytes = readFile(path);
    std::string method;
    long jlha = 0;
    if (!jlhaSize(path, method, jlha)) {
      std::fprintf(stderr, "jlha failed on %s\n", path.c_str());
      return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const long ours =
        static_cast<long>(lh5_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // jlha stores what it cannot compress (-lh0-); the packer does the same
    // with its stored method, so the smaller of the two counts for ours.
    const long oursStored = std::min<long>(ours, static_cast<long>(bytes.size()));
    totalJlha += jlha;
    totalOurs += oursStored;
    allSmaller = allSmaller && (oursStored < jlha || (method == "-lh0-" && oursStored <= jlha));
    std::printf("%-40s %10zu %5s %6ld %10ld %7.2f%% %8.3f\n", std::filesystem::path(path).filename().c_str(),
                bytes.size(), method.c_str(), jlha, ours, 100.0 * (jlha - oursStored) / jlha, seconds);
    if (path == TARNWELL_DEMO_FLOPPY && bytes.size() == kDiskImageBytes) {
      const std::string stream = pack_diskstream(reinterpret_cast<const std::uint8_t*>(bytes.data()));
      std::printf("%-40s %10s %12s %10zu (%u blocks, framing included)\n", "  as disk image stream", "", "",
                  stream.size(), static_cast<unsigned>(kDiskCylinders));
    }
  }
  std::printf("%-40s %10s %12ld %10ld %7.2f%%\n", "total", "", totalJlha, totalOurs,
              100.0 * (totalJlha - totalOurs) / totalJlha);
  std::printf("smaller than jlha on every file it compresses: %s\n", allSmaller ? "yes" : "no");
  if (!own.empty()) std::filesystem::remove_all(own);
  return 0;
}
