// Any file bytes as an archive: ccf_open in mode 0, then the information line,
// the name and the extraction of every member, and the close (which converts
// "VkCMP2" and "VkCOMP" archives). No read or write outside a buffer, no
// leak, no file left open, and a conversion changes no member: in every
// framing, each one extracts after it as it did before (the same status and
// the same bytes). A conversion that fails leaves the file as it was.
//
// The archive and its conversion live in memory (tests/common/memory_files.h):
// the real file system is not what is searched here, and going through it
// would cost most of the time of a run. The error log alone goes to a
// scratch folder.
#include <dirent.h>
#include <sanitizer/asan_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/ccompressfile.h"
#include "archive/fileio.h"
#include "support/hooks.h"
#include "tests/common/memory_files.h"

namespace {
constexpr std::size_t kLargestInput = 1 << 18;
constexpr std::uint32_t kLargestMember = 1 << 20;
constexpr int kMostMembers = 64;

std::string folder;
MemoryFiles* memory = nullptr;

void check(bool condition) {
  if (!condition) std::abort();
}

void emptyFolder() {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') unlink((folder + "/" + entry->d_name).c_str());
    closedir(dir);
  }
}

// The name and extraction buffers, made once: a fresh megabyte for every
// member would spend most of a run in page faults. Each use clears what it
// lends and poisons the rest, so a write past the capacity is still caught.
char* nameBuffer(std::size_t size) {
  static std::vector<char> buffer(size);
  std::memset(buffer.data(), 0, size);
  return buffer.data();
}

char* extractionBuffer(std::uint32_t capacity) {
  static std::vector<char> buffer(std::size_t{kLargestMember} + 1);
  ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
  std::memset(buffer.data(), 0, std::size_t{capacity} + 1);
  ASAN_POISON_MEMORY_REGION(buffer.data() + capacity + 1, buffer.size() - capacity - 1);
  return buffer.data();
}

struct Extracted {
  std::string name;
  std::uint16_t status;
  std::string data;
};

// Lists and extracts every member the way the disk creation job does: the
// first number of the information line sizes the buffer.
std::vector<Extracted> listAndExtract(CCompressFile& archive) {
  std::vector<Extracted> out;
  constexpr std::size_t kNameSize = 32769;
  char* const name = nameBuffer(kNameSize);
  char line[512];
  for (int ordinal = 1; ordinal <= kMostMembers; ++ordinal) {
    const std::uint16_t info = archive.ccf_getfileinfo(ordinal, line);
    const std::uint16_t named = archive.ccf_getfilename(ordinal, name, kNameSize);
    check(info == named);
    if (info == ccf_itemnotfound) break;
    check(info == ccf_noerror && std::strlen(line) < sizeof line);
    const long listed = std::atol(line);
    const std::uint32_t capacity = listed < 0                                            ? 0
                                   : static_cast<std::uint32_t>(listed) > kLargestMember ? kLargestMember
                                                                                         : listed;
    char* const buffer = extractionBuffer(capacity);
    Extracted e{name, 0, {}};
    e.status = archive.ccf_extractfiletomemory(name, buffer, capacity);
    check(e.status == ccf_noerror || e.status == ccf_unabletoread || e.status == ccf_errordecompressing);
    if (e.status == ccf_noerror) {
      check(archive.codec.outputlength >= 0 && static_cast<std::uint32_t>(archive.codec.outputlength) <= capacity);
      e.data.assign(buffer, static_cast<std::size_t>(archive.codec.outputlength));
    }
    out.push_back(std::move(e));
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system where there is one: the rewrite flushes to the disk.
  // A run that ends on its time limit skips atexit, so scripts/fuzz.sh names
  // a scratch folder of its own and removes it afterwards.
  const char* scratch = std::getenv("TARNWELL_FUZZ_SCRATCH");
  const std::string base = scratch && *scratch ? scratch : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/fuzz-archive-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  std::atexit([] {
    emptyFolder();
    rmdir(folder.c_str());
  });
  // The error log goes beside a "setup.exe" in the scratch folder; the boxes
  // are answered at once, and nothing is said of them.
  SupportHooks hooks;
  hooks.showOkBox = [](const char*, const char*) {};
  hooks.modulePath = [] { return folder + "/setup.exe"; };
  installSupportHooks(hooks);
  static MemoryFiles files;
  memory = &files;
  ccf_setfilesystem_for_testing(memory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestInput) return 0;
  const std::string path = folder + "/archive.bin";
  memory->clear();
  memory->put(path, data, size);
  {
    CCompressFile archive;
    archive.reporterrors = 0;
    const std::uint16_t opened = archive.ccf_open(path.c_str(), 0);
    check(opened < ccf_statuscount);
    if (archive.opened) {
      const bool prepared = archive.prepared;
      const std::vector<Extracted> before = listAndExtract(archive);
      const std::uint16_t closed = archive.ccf_close();
      check(!archive.opened);
      if (prepared && closed != ccf_noerror) {
        std::string now;
        check(memory->get(path, now) && now.size() == size && std::memcmp(now.data(), data, size) == 0);
      }
      if (prepared && closed == ccf_noerror) {
        // The converted archive: "VkCMP4", never prepared again, same members.
        check(archive.ccf_open(path.c_str(), 0) == ccf_noerror && !archive.prepared);
        const std::vector<Extracted> after = listAndExtract(archive);
        check(after.size() == before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
          check(after[i].name == before[i].name && after[i].status == before[i].status &&
                after[i].data == before[i].data);
        archive.ccf_close();
      }
    }
  }
  // Nothing left open, and no temporary or backup file beside the archive.
  check(memory->openStreams() == 0 && memory->files() == 1);
  return 0;
}
