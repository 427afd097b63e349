// -lh5- data from a real LHA program: jlha (jlha-utils) packs files into a
// level-0 .lzh, and the members' raw compressed data is taken out of it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/codec/streams.h"
#include "tests/common/temp_dir.h"

struct LzhMember {
  std::string method;  // "-lh5-", "-lh0-", ...
  std::string name;
  std::uint32_t originalSize = 0;
  Bytes data;  // the raw stored or compressed data
};

// Members of a level-0 archive: header size, checksum, method, packed and
// original size, DOS time, attribute, level, name length, name, CRC-16,
// perhaps an extension up to the header size; then the data.
inline std::vector<LzhMember> lzhMembers(const Bytes& archive) {
  std::vector<LzhMember> members;
  size_t pos = 0;
  auto le32At = [&](size_t p) {
    return static_cast<std::uint32_t>(archive[p]) | static_cast<std::uint32_t>(archive[p + 1]) << 8 |
           static_cast<std::uint32_t>(archive[p + 2]) << 16 | static_cast<std::uint32_t>(archive[p + 3]) << 24;
  };
  while (pos < archive.size() && archive[pos] != 0) {
    const size_t headerSize = archive[pos];
    if (pos + 2 + headerSize > archive.size() || headerSize < 22) throw std::runtime_error("bad .lzh header");
    if (archive[pos + 20] != 0) throw std::runtime_error("not a level-0 header");
    LzhMember m;
    m.method.assign(archive.begin() + static_cast<long>(pos) + 2, archive.begin() + static_cast<long>(pos) + 7);
    const std::uint32_t packed = le32At(pos + 7);
    m.originalSize = le32At(pos + 11);
    const size_t nameLength = archive[pos + 21];
    m.name.assign(archive.begin() + static_cast<long>(pos) + 22,
                  archive.begin() + static_cast<long>(pos + 22 + nameLength));
    const size_t start = pos + 2 + headerSize;
    if (start + packed > archive.size()) throw std::runtime_error("truncated .lzh member");
    m.data.assign(archive.begin() + static_cast<long>(start), archive.begin() + static_cast<long>(start + packed));
    members.push_back(std::move(m));
    pos = start + packed;
  }
  return members;
}

// Runs "jlha a0o5q out.lzh NAMES..." in folder (level-0 headers, -lh5-) and
// returns the members.
inline std::vector<LzhMember> jlhaPack(const TempDir& folder, const std::vector<std::string>& names) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    std::vector<char*> argv;
    std::vector<std::string> args{"jlha", "a0o5q", "out.lzh"};
    args.insert(args.end(), names.begin(), names.end());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("jlha", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("jlha failed (is jlha-utils installed?)");
  const std::string archive = TempDir::read(folder.file("out.lzh"));
  return lzhMembers(Bytes(archive.begin(), archive.end()));
}
