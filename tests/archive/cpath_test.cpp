#include "archive/cpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "archive_test_support.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/common/reporting_test.h"
#include "tests/common/temp_dir.h"

namespace {

using archive_test::candidates;
using archive_test::ForetoldNames;

class Paths : public ReportingTest {};

TEST_F(Paths, SplitsAtTheLastSeparator) {
  struct Case {
    const char* text;
    const char* directory;
    const char* filename;
  };
  const Case cases[] = {
      {"C:\\dir\\file.ext", "C:\\dir\\", "file.ext"},
      {"C:file", "C:", "file"},
      {"file", "", "file"},
      {"dir\\", "dir\\", ""},
      {"/tmp/dir/setup.exe", "/tmp/dir/", "setup.exe"},
      {"a/b", "a/", "b"},
      {"/tmp/a:b\\c.img", "/tmp/a:b\\", "c.img"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CPath path;
    ASSERT_TRUE(path.cpa_setpath(c.text)) << c.text;
    EXPECT_STREQ(c.text, path.fullpath);
    EXPECT_STREQ(c.directory, path.directory) << c.text;
    EXPECT_STREQ(c.filename, path.filename) << c.text;
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Paths, RefusesWhatDoesNotFitAndKeepsTheOldPath) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::string dir258 = std::string(257, 'd') + "/";
  const Case cases[] = {
      {std::string(200, 'd') + "/" + std::string(512, 'f'), false},  // 713: file name part of 512
      {std::string(258, 'd') + "/" + "f", false},                    // directory part of 259
      {dir258 + std::string(511, 'f'), true},                        // 769: both parts fit
      {dir258 + std::string(512, 'f'), false},
      {std::string(770, 'x'), false},  // no separator: all of it is the file name
      // The two fields hold 258 + 511 characters: no split of 770 fits them.
      {std::string(250, 'd') + "/" + std::string(7, 'e') + "/" + std::string(511, 'f'), false},  // 770
      {std::string(771, 'x'), false},
  };
  for (const Case& c : cases) {
    CPath path;
    ASSERT_TRUE(path.cpa_setpath("/old/name.exe"));
    boxes.clear();
    EXPECT_EQ(c.accepted, path.cpa_setpath(c.text.c_str())) << c.text.size();
    if (c.accepted) {
      EXPECT_EQ(c.text, path.fullpath);
      EXPECT_TRUE(boxes.shown().empty());
    } else {
      EXPECT_STREQ("/old/name.exe", path.fullpath);
      EXPECT_STREQ("/old/", path.directory);
      EXPECT_STREQ("name.exe", path.filename);
      ASSERT_EQ(1u, boxes.shown().size());
      EXPECT_NE(std::string::npos,
                boxes.shown()[0].text.find("Error:\tPath is too large. at line 16.\nModule:\tcpa_setpath\n"));
    }
  }
}

TEST_F(Paths, TempNameIsEightSmallLettersInTheSameDirectory) {
  CPath path;
  ASSERT_TRUE(path.cpa_setpath((dir.path() + "/Archive.EXE").c_str()));
  ASSERT_TRUE(path.cpa_gettempname());
  EXPECT_EQ(dir.path() + "/", path.directory);
  EXPECT_TRUE(std::regex_match(std::string(path.filename), std::regex("[a-z]{8}\\.tmp")));
  EXPECT_EQ(dir.path() + "/" + path.filename, path.fullpath);
}

// Whatever holds a name makes it taken, in any form: another program could
// plant a folder, a link or a pipe there to make the temporary file fail or
// land somewhere else.
TEST_F(Paths, TakenNamesAreSkippedWhateverTakesThem) {
  ForetoldNames foretold;
  const std::vector<std::string> names = candidates(6);
  dir.write(names[0], "taken");
  ASSERT_EQ(0, mkdir(dir.file(names[1]).c_str(), 0700));
  ASSERT_EQ(0, symlink("/nowhere/at/all", dir.file(names[2]).c_str()));  // leads nowhere
  ASSERT_EQ(0, symlink("/etc/passwd", dir.file(names[3]).c_str()));
  ASSERT_EQ(0, mkfifo(dir.file(names[4]).c_str(), 0600));
  CPath path;
  ASSERT_TRUE(path.cpa_setpath((dir.path() + "/").c_str()));
  ASSERT_TRUE(path.cpa_gettempname());
  EXPECT_EQ(names[5], path.filename);
  EXPECT_EQ(dir.path() + "/", path.directory);
}

// Names come from the system's random source, not from the clock: two calls
// in the same second (two copies of the program started together) try other
// names, and nobody can foretell them.
TEST_F(Paths, TempNamesAreNotForetoldByTheClock) {
  CPath first, second;
  ASSERT_TRUE(first.cpa_setpath((dir.path() + "/").c_str()));
  ASSERT_TRUE(second.cpa_setpath((dir.path() + "/").c_str()));
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(first.cpa_gettempname());
  ASSERT_TRUE(second.cpa_gettempname());
  ASSERT_EQ(before, std::time(nullptr)) << "the clock ran past the second; run again";
  EXPECT_STRNE(first.filename, second.filename);
  // Every letter turns up, about equally often.
  int seen[26] = {};
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(first.cpa_gettempname());
    for (int k = 0; k < 8; ++k) ++seen[first.filename[k] - 'a'];
  }
  for (int letter = 0; letter < 26; ++letter) {
    EXPECT_GT(seen[letter], 60) << static_cast<char>('a' + letter);  // 123 expected
    EXPECT_LT(seen[letter], 200) << static_cast<char>('a' + letter);
  }
}

TEST_F(Paths, NoFreeNameAfter256TriesIsReported) {
  ForetoldNames foretold;
  for (const std::string& name : candidates(256)) dir.write(name, "");
  CPath path;
  ASSERT_TRUE(path.cpa_setpath((dir.path() + "/").c_str()));
  EXPECT_FALSE(path.cpa_gettempname());
  // fullpath holds the last name tried, which exists.
  struct stat info {};
  EXPECT_EQ(0, stat(path.fullpath, &info));
  EXPECT_EQ(candidates(256)[255], path.filename);
  ASSERT_EQ(1u, boxes.shown().size());
  EXPECT_NE(std::string::npos, boxes.shown()[0].text.find(
                                   "Error:\tFailure to generate random name. at line 33.\nModule:\tcpa_gettempname\n"));
  EXPECT_NE(std::string::npos, log().find("Module:  cpa_gettempname"));
}

}  // namespace
