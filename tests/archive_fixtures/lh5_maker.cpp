// -lh5- data from a real LHA program (jlha), so that the archive tests decode
// data that nobody here encoded.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "tests/archive_fixtures/archive_writer.h"

namespace archive_fixtures {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs "jlha a0o5q out.lzh in.bin" inside folder: a level-0 header, -lh5-.
void runJlha(const std::string& folder) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Exit codes 126 and 127 separate a failed chdir from a failed exec, though the parent treats
    // any non-zero status alike.
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::freopen("/dev/null", "w", stdout);
    execlp("jlha", "jlha", "a0o5q", "out.lzh", "in.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("jlha failed (is jlha-utils installed?)");
}

std::uint32_t le32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}
}  // namespace

std::string lh5Compress(const std::string& data) {
  // The cache is keyed by the whole input, so repeated inputs skip the external program.
  static std::map<std::string, std::string> made;  // jlha starts slowly
  if (auto found = made.find(data); found != made.end()) return found->second;

  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-lh5-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const std::string folder = pattern;
  // The temporary stream is closed at the end of the statement, so the file is flushed before jlha
  // reads it.
  std::ofstream(folder + "/in.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  std::string archive;
  try {
    runJlha(folder);
    archive = readFile(folder + "/out.lzh");
  } catch (...) {
    // The folder is removed on the failure path as well as after success.
    std::filesystem::remove_all(folder);
    throw;
  }
  std::filesystem::remove_all(folder);

  // Level-0 header: size byte, checksum, method, packed size, original size, ...
  if (archive.size() < 22 || archive.compare(2, 5, "-lh5-") != 0)
    throw std::runtime_error("jlha did not store the data with -lh5-");
  // The first byte is the header size, and adding 2 for the size and checksum bytes gives the
  // start of the packed data.
  const std::size_t start = static_cast<unsigned char>(archive[0]) + 2u;
  const std::uint32_t packed = le32At(archive, 7);
  // The original size at offset 11 must match the input, and the packed bytes must fit inside the
  // archive.
  if (le32At(archive, 11) != data.size() || start + packed > archive.size())
    throw std::runtime_error("unexpected jlha output");
  return made[data] = archive.substr(start, packed);
}

}  // namespace archive_fixtures
