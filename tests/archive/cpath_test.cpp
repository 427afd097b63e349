#include "archive/cpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST_F(Paths, TakenNamesAreSkippedAndFoldersDoNotCount) {
  // Take the first name of this second and the next with a file, the second
  // name with a folder: the call must land on the second name.
  const std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 1}) {
    const std::vector<std::string> names = candidates(t, 2);
    dir.write(names[0], "taken");
    ASSERT_EQ(0, mkdir(dir.file(names[1]).c_str(), 0700));
  }
  CPath path;
  ASSERT_TRUE(path.cpa_setpath((dir.path() + "/").c_str()));
  ASSERT_TRUE(path.cpa_gettempname());
  const std::time_t after = std::time(nullptr);
  ASSERT_LE(after, now + 1) << "the clock ran past the prepared seconds";
  EXPECT_TRUE(path.filename == candidates(now, 2)[1] || path.filename == candidates(now + 1, 2)[1]) << path.filename;
  EXPECT_EQ(dir.path() + "/", path.directory);
}

TEST_F(Paths, NoFreeNameAfter256TriesIsReported) {
  const std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 1})
    for (const std::string& name : candidates(t, 256)) dir.write(name, "");
  CPath path;
  ASSERT_TRUE(path.cpa_setpath((dir.path() + "/").c_str()));
  EXPECT_FALSE(path.cpa_gettempname());
  ASSERT_LE(std::time(nullptr), now + 1) << "the clock ran past the prepared seconds";
  // fullpath holds the last name tried, which exists.
  struct stat info {};
  EXPECT_EQ(0, stat(path.fullpath, &info));
  EXPECT_TRUE(path.filename == candidates(now, 256)[255] || path.filename == candidates(now + 1, 256)[255]);
  ASSERT_EQ(1u, boxes.shown().size());
  EXPECT_NE(std::string::npos, boxes.shown()[0].text.find(
                                   "Error:\tFailure to generate random name. at line 33.\nModule:\tcpa_gettempname\n"));
  EXPECT_NE(std::string::npos, log().find("Module:  cpa_gettempname"));
}

}  // namespace
