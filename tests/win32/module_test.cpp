// The running executable reads the archive of its own file, whatever stands
// at its path by now, and never converts a file that took that path.
#include "platform/win32/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/ccompressfile.h"
#include "tests/archive_fixtures/archive_writer.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fx = archive_fixtures;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until the file holds at least count lines.
std::vector<std::string> awaitLines(const std::string& path, std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> lines;
  while ((lines = linesOf(TempDir::read(path))).size() < count && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return lines;
}

TEST(ModulePath, IsTheRealExecutable) {
  struct stat self = {}, named = {};
  ASSERT_EQ(0, stat("/proc/self/exe", &self));
  const std::string path = win32_modulepath();
  ASSERT_EQ(0, stat(path.c_str(), &named)) << path;
  EXPECT_EQ(self.st_ino, named.st_ino);
  char buffer[8];
  EXPECT_EQ(7u, GetModuleFileNameA(nullptr, buffer, sizeof buffer));
  EXPECT_EQ(path.substr(0, 7), buffer);
}

TEST(RunningExecutable, ReadsItsOwnFileAndConvertsNoOtherFile) {
  const std::string program = TempDir::read(RUNNING_SETUP);
  ASSERT_FALSE(program.empty());
  const std::string text = "from the running file";
  const std::string newer = "a newer setup.exe";

  enum class Move { kNone, kReplace, kRemove, kConvert };
  struct Row {
    const char* name;
    fx::Layout layout;  // "VkCOMP" is converted on close
    Move beforeOpen, beforeClose;
    const char* opened;  // "STATUS TEXT" of the open and the extraction
    const char* closed;
    const char* atPath;  // "converted", "same", "newer" or "nothing"
  };
  const Row rows[] = {
      {"current layout, removed", fx::Layout::kVkCmp4, Move::kRemove, Move::kNone, "0", "0", "nothing"},
      {"older layout, left alone", fx::Layout::kVkComp, Move::kNone, Move::kNone, "0", "0", "converted"},
      {"older layout, replaced before open", fx::Layout::kVkComp, Move::kReplace, Move::kNone, "6", "0", "newer"},
      {"older layout, replaced before close", fx::Layout::kVkComp, Move::kNone, Move::kReplace, "0", "5", "newer"},
      {"older layout, removed before close", fx::Layout::kVkComp, Move::kNone, Move::kRemove, "0", "5", "nothing"},
      // A second copy started together converts the file first: this one's
      // conversion is given up without a failure.
      {"older layout, converted by another copy before close", fx::Layout::kVkComp, Move::kNone, Move::kConvert, "0",
       "0", "converted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = dir.file("setup.exe"), out = dir.file("out.txt");
    fx::Archive a;
    a.host = program;
    a.layout = row.layout;
    a.members = {row.layout == fx::Layout::kVkComp ? fx::unframedMember("probe.txt", text, false)
                                                   : fx::storedMember("probe.txt", text)};
    const std::string original = fx::writeFile(path, a);
    ASSERT_EQ(0, chmod(path.c_str(), 0755));
    const auto move = [&](Move m) {
      if (m == Move::kReplace) rename(dir.write("newer", newer).c_str(), path.c_str());
      if (m == Move::kRemove) unlink(path.c_str());
      if (m == Move::kConvert) {
        CCompressFile other;
        other.reporterrors = 0;
        if (other.ccf_open(path.c_str(), 0) != 0 || other.ccf_close() != 0) ADD_FAILURE() << "the other copy failed";
      }
    };

    std::FILE* input = popen((path + " > " + out).c_str(), "w");
    ASSERT_NE(nullptr, input);
    ASSERT_EQ(1u, awaitLines(out, 1).size());  // running: its file is mapped
    move(row.beforeOpen);
    std::fputs("\n", input);
    std::fflush(input);
    const std::vector<std::string> opened = awaitLines(out, 3);
    move(row.beforeClose);
    std::fputs("\n", input);
    EXPECT_EQ(0, pclose(input));
    const std::vector<std::string> lines = linesOf(TempDir::read(out));
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(path, lines[1]);  // where it started, never "... (deleted)"
    EXPECT_EQ(std::string(row.opened) + " " + text, lines[2]);
    EXPECT_EQ(row.closed, lines[3]);

    const std::string now = access(path.c_str(), F_OK) == 0 ? TempDir::read(path) : "";
    const std::string atPath =
        access(path.c_str(), F_OK) != 0 ? "nothing"
        : now == newer                  ? "newer"
        : now == original               ? "same"
        : now.compare(0, program.size(), program) == 0 && now.find("VkCMP4", program.size()) != std::string::npos
            ? "converted"
            : "other";
    EXPECT_EQ(row.atPath, atPath);
    // Nothing else is left beside it: no temporary or backup file.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "setup.exe" || name == "out.txt") << name;
    }
  }
}

}  // namespace
