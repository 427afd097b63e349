// Shared pieces of the archive tests: a folder with the error log and the
// message boxes captured, and an archive that records its notifications.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "app/hooks/program_hooks.h"
#include "archive/ccompressfile.h"
#include "archive/cpath.h"
#include "archive/timestamp.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/archive_fixtures/archive_writer.h"
#include "tests/common/temp_dir.h"

namespace archive_test {

namespace fx = archive_fixtures;

struct Notification {
  char kind;  // 'B'egin, 'P'rogress, 'E'nd
  std::int32_t percent;
  std::int32_t lastpercent;
  std::string text;
};

class RecordingArchive : public CCompressFile {
 public:
  std::vector<Notification> seen;
  void OnBegin() override { seen.push_back({'B', percent, lastpercent, progresstext}); }
  void OnProgress() override { seen.push_back({'P', percent, lastpercent, progresstext}); }
  void OnEnd() override { seen.push_back({'E', percent, lastpercent, progresstext}); }
  std::string kinds() const {
    std::string out;
    for (const Notification& n : seen) out += n.kind;
    return out;
  }
};

// The names of the files in a folder.
inline std::set<std::string> listFolder(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// While one of these lives, cpa_gettempname draws its names from a fixed
// sequence that restarts at every call, instead of the system's random
// source: candidates(count) are the names each call tries, in order.
inline void foretoldBytes(int attempt, unsigned char bytes[8]) {
  unsigned long long state = 0x9E3779B97F4A7C15ULL * static_cast<unsigned long long>(attempt + 1);
  for (int i = 0; i < 8; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    bytes[i] = static_cast<unsigned char>((state >> 33) % 26);
  }
}
struct ForetoldNames {
  ForetoldNames() { cpa_setnamesource_for_testing(foretoldBytes); }
  ~ForetoldNames() { cpa_setnamesource_for_testing(nullptr); }
  ForetoldNames(const ForetoldNames&) = delete;
  ForetoldNames& operator=(const ForetoldNames&) = delete;
};
inline std::vector<std::string> candidates(int count) {
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) {
    unsigned char bytes[8];
    foretoldBytes(n, bytes);
    std::string name;
    for (unsigned char b : bytes) name += static_cast<char>('a' + b % 26);
    names.push_back(name + ".tmp");
  }
  return names;
}

// Open file descriptors of this process.
inline int openDescriptors() { return static_cast<int>(listFolder("/proc/self/fd").size()); }

class ArchiveTest : public ::testing::Test {
 protected:
  TempDir dir;     // the archives
  TempDir logDir;  // the "executable" with its error log
  ScriptedMessageBoxes boxes;
  std::int32_t savedBias = 0;

  void SetUp() override {
    installProgramHooks();
    win32_setmodulepath_for_testing(logDir.file("setup.exe"));
    savedBias = tim_zonebias;
  }
  void TearDown() override {
    win32_setmodulepath_for_testing("");
    tim_zonebias = savedBias;
  }

  std::string log() const { return TempDir::read(logDir.file("setup.err")); }

  // The report lines of every box, e.g. "ccf_open 220 File not found".
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const ShownBox& box : boxes.shown()) {
      const std::string& t = box.text;
      const std::size_t error = t.find("Error:\t"), at = t.find(" at line "), module = t.find("Module:\t");
      if (error == std::string::npos || at == std::string::npos || module == std::string::npos) continue;
      const std::string message = t.substr(error + 7, at - error - 7);
      const std::string line = t.substr(at + 9, t.find('.', at + 9) - at - 9);
      const std::string name = t.substr(module + 8, t.find('\n', module) - module - 8);
      out.push_back(name + " " + line + " " + message);
    }
    return out;
  }

  std::string write(const std::string& name, const fx::Archive& archive) {
    const std::string path = dir.file(name);
    fx::writeFile(path, archive);
    return path;
  }

  // The number of members an open archive lists.
  static int memberCount(CCompressFile& archive) {
    int count = 0;
    for (CCompressFileEntry* entry : archive.entries) count += entry != nullptr;
    return count;
  }

  // Extracts a member whole; the status goes to *status.
  static std::string extract(CCompressFile& archive, const std::string& name, std::uint32_t capacity,
                             std::uint16_t* status = nullptr) {
    std::string out(capacity, '\0');
    const std::uint16_t result = archive.ccf_extractfiletomemory(name.c_str(), out.data(), capacity);
    if (status) *status = result;
    if (result != 0) return std::string();
    out.resize(static_cast<std::size_t>(archive.codec.outputlength));
    return out;
  }
};

}  // namespace archive_test
