// Files the program names as left over go when it ends early, but only while
// their names still stand for the files it made.
#include "support/leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/common/temp_dir.h"

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(Leftovers, OnlyTheFilesStillNamedAndStillTheSameGo) {
  TempDir dir;
  const std::string made = dir.write("made.tmp", "half a copy");
  const std::string whole = dir.write("whole.img", "a whole disk");
  const std::string replaced = dir.write("replaced.img", "ours");
  ASSERT_TRUE(leftovers_add(made.c_str()));
  ASSERT_TRUE(leftovers_add(whole.c_str()));
  ASSERT_TRUE(leftovers_add(replaced.c_str()));
  EXPECT_FALSE(leftovers_add(dir.file("missing").c_str()));
  leftovers_drop(whole.c_str());
  // Another program put its own file at the name meanwhile.
  ASSERT_EQ(0, std::rename(dir.write("theirs", "theirs").c_str(), replaced.c_str()));

  leftovers_removeall();
  EXPECT_FALSE(exists(made));
  EXPECT_EQ("a whole disk", TempDir::read(whole));
  EXPECT_EQ("theirs", TempDir::read(replaced));
  // Each is named once: a file made again at a removed name stays.
  dir.write("made.tmp", "new");
  leftovers_removeall();
  EXPECT_TRUE(exists(made));
}

}  // namespace
