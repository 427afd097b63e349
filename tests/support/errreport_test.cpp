#include "support/errreport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <regex>
#include <string>

#include "app/hooks/program_hooks.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/common/as_nobody.h"
#include "tests/common/temp_dir.h"

namespace {

class ErrorReporter : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedMessageBoxes boxes;
  std::string exe, log;
  // The fallback log of every test stays in its own folder.
  std::string state;
  void SetUp() override {
    installProgramHooks();
    exe = dir.file("setup.exe");
    log = dir.file("setup.err");
    state = dir.file("state");
    win32_setmodulepath_for_testing(exe);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  void TearDown() override {
    win32_setmodulepath_for_testing("");
    unsetenv("XDG_STATE_HOME");
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
  }
  std::string fallback() const { return state + "/tarnwell/setup.err"; }
};

TEST_F(ErrorReporter, LogsTwoLinesAndShowsTheBox) {
  const std::uint32_t before = err_count;
  EXPECT_TRUE(err_report("ccf_open", 123, "Unable to read"));
  EXPECT_EQ(before + 1, err_count);

  const std::string logged = TempDir::read(log);
  const std::regex lines(
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:  Error :  Unable to read at line 123\\.\n"
      "                      Module:  ccf_open\n");
  EXPECT_TRUE(std::regex_match(logged, lines)) << logged;

  ASSERT_EQ(1u, boxes.shown().size());
  const ShownBox& box = boxes.shown()[0];
  EXPECT_EQ("Error", box.caption);
  EXPECT_EQ(static_cast<unsigned>(MB_OK), box.flags);
  EXPECT_EQ(
      "An application error has occurred.  PLEASE WRITE DOWN the bottom 3 lines\n"
      "of information and call a support technician to diagnose the issue.\n"
      "IT IS POSSIBLE that this error will be followed by more errors.\n"
      "Click the OK button to continue.\n\n"
      "Error:\tUnable to read at line 123.\nModule:\tccf_open\nCount :\t" +
          std::to_string(err_count) + "\n",
      box.text);
}

// A component given its own place for boxes (the archive while it opens)
// sends its boxes there, not to the window; the log and the count are kept
// as for any report, and the next report without one goes to the window.
TEST_F(ErrorReporter, ABoxGivenItsOwnPlaceGoesThereWithTheSameLogAndCount) {
  std::vector<std::pair<std::string, std::string>> held;
  const ReportBoxes holding{[](void* context, const char* text, const char* caption) {
                              static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(
                                  text, caption);
                            },
                            &held};
  const std::uint32_t before = err_count;
  EXPECT_TRUE(err_report("ccf_open", 220, "Unable to create temporary file", &holding));
  EXPECT_EQ(before + 1, err_count);
  EXPECT_NE(TempDir::read(log).find("Unable to create temporary file at line 220."), std::string::npos);
  EXPECT_TRUE(boxes.shown().empty());
  ASSERT_EQ(1u, held.size());
  EXPECT_EQ("Error", held[0].second);
  EXPECT_NE(held[0].first.find("Error:\tUnable to create temporary file at line 220.\nModule:\tccf_open\nCount :\t" +
                               std::to_string(err_count) + "\n"),
            std::string::npos);

  err_report("ccf_open", 220, "Unable to read");
  EXPECT_EQ(1u, held.size());
  EXPECT_EQ(1u, boxes.shown().size());
}

// Whatever another user planted where the log goes is left as it was: no
// link followed, no FIFO blocked on, no other user's file appended to. The
// entry goes to the user's state folder, and the box says where.
TEST_F(ErrorReporter, APlantedLogIsNeverFollowedOrBlockedOn) {
  const std::string victim = dir.write("victim", "keep");
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::function<bool()> untouched;
  };
  const auto victimKept = [&] { return TempDir::read(victim) == "keep"; };
  int reader = -1;
  const Case cases[] = {
      {"symbolic link to a file", [&] { symlink(victim.c_str(), log.c_str()); }, victimKept},
      {"symbolic link to nothing yet", [&] { symlink(dir.file("made").c_str(), log.c_str()); },
       [&] { return access(dir.file("made").c_str(), F_OK) != 0; }},
      {"FIFO without a reader", [&] { mkfifo(log.c_str(), 0666); }, [] { return true; }},
      {"FIFO with a reader",
       [&] {
         mkfifo(log.c_str(), 0666);
         reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
       },
       [&] {
         char byte;
         const bool empty = read(reader, &byte, 1) <= 0;
         close(reader);
         return empty;
       }},
      {"folder", [&] { mkdir(log.c_str(), 0755); }, [] { return true; }},
      {"file of another user",
       [&] {
         dir.write("setup.err", "theirs");
         chown(log.c_str(), 65534, 65534);
       },
       [&] { return TempDir::read(log) == "theirs"; }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(log);
    std::filesystem::remove_all(state);
    boxes.clear();
    c.plant();
    err_report("ccf_open", 5, "Unable to read");
    EXPECT_TRUE(c.untouched()) << c.name;
    EXPECT_NE(std::string::npos, TempDir::read(fallback()).find("Module:  ccf_open\n")) << c.name;
    EXPECT_EQ(fallback(), err_lastlogpath()) << c.name;
    ASSERT_EQ(1u, boxes.shown().size()) << c.name;
    // Above the error, so that the bottom 3 lines are still the error, the
    // module and the count that the box asks to write down.
    const std::string& text = boxes.shown()[0].text;
    EXPECT_NE(std::string::npos, text.find("\n\nLog   :\t" + fallback() + "\nError:\tUnable to read at line 5.\n"))
        << c.name << ": " << text;
    EXPECT_EQ(text.substr(text.rfind("\nError:")),
              "\nError:\tUnable to read at line 5.\nModule:\tccf_open\nCount :\t" + std::to_string(err_count) + "\n")
        << c.name << ": " << text;
  }
  std::filesystem::remove_all(log);
}

TEST_F(ErrorReporter, ANewLogIsAPlainFileOfThisUser) {
  const mode_t before = umask(022);
  err_report("m", 1, "x");
  umask(before);
  struct stat info;
  ASSERT_EQ(0, lstat(log.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(0644u, info.st_mode & 07777);
  EXPECT_EQ(geteuid(), info.st_uid);
  EXPECT_EQ(log, err_lastlogpath());
  EXPECT_EQ(std::string::npos, boxes.shown()[0].text.find("Log   :")) << "beside the program, as usual";
}

// The program's folder not writable for this user: the log goes to
// $XDG_STATE_HOME/tarnwell, else ~/.local/state/tarnwell, in folders of
// this user alone.
TEST_F(ErrorReporter, WhereTheProgramsFolderCannotBeWrittenTheLogGoesToTheStateFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string home = dir.file("home");
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  mkdir(home.c_str(), 0755);
  chown(home.c_str(), 65534, 65534);
  chmod(dir.path().c_str(), 0755);  // the program's folder: root's, readable by all
  struct Case {
    const char* name;
    const char* stateHome;  // null: unset
    std::string expected;
    std::vector<std::string> madeFolders;
  } const cases[] = {
      {"XDG_STATE_HOME", "", home + "/st/tarnwell/setup.err", {home + "/st", home + "/st/tarnwell"}},
      {"default",
       nullptr,
       home + "/.local/state/tarnwell/setup.err",
       {home + "/.local", home + "/.local/state", home + "/.local/state/tarnwell"}},
  };
  for (const Case& c : cases) {
    if (c.stateHome)
      setenv("XDG_STATE_HOME", (home + "/st").c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EXIT(asNobody([&] {
                  ScriptedMessageBoxes inner;
                  err_report("ccf_open", 5, "Unable to read");
                  const bool told = inner.shown().size() == 1 &&
                                    inner.shown()[0].text.find("\nLog   :\t" + c.expected + "\n") != std::string::npos;
                  const bool logged = TempDir::read(c.expected).find("Module:  ccf_open\n") != std::string::npos;
                  std::_Exit(told && logged && err_lastlogpath() == c.expected ? 0 : 1);
                }),
                ::testing::ExitedWithCode(0), "")
        << c.name;
    for (const std::string& folder : c.madeFolders) {
      struct stat info;
      ASSERT_EQ(0, lstat(folder.c_str(), &info)) << folder;
      EXPECT_EQ(0700u, info.st_mode & 07777) << folder;
      EXPECT_EQ(65534u, info.st_uid) << folder;
    }
    EXPECT_NE(0, access(log.c_str(), F_OK)) << "nothing beside the program";
  }
  setenv("HOME", savedHome.c_str(), 1);
}

// Run through sudo: a log made in the invoking user's folder is theirs, and
// their existing log is used; in a folder of root's it stays root's.
TEST_F(ErrorReporter, UnderSudoALogMadeInTheUsersFolderIsTheUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  setenv("SUDO_UID", "65534", 1);
  setenv("SUDO_GID", "65534", 1);
  struct stat info;
  err_report("m", 1, "x");  // the folder is root's
  ASSERT_EQ(0, stat(log.c_str(), &info));
  EXPECT_EQ(0u, info.st_uid);
  unlink(log.c_str());

  chown(dir.path().c_str(), 65534, 65534);
  err_report("m", 1, "x");
  ASSERT_EQ(0, stat(log.c_str(), &info));
  EXPECT_EQ(65534u, info.st_uid);
  EXPECT_EQ(65534u, info.st_gid);
  err_report("m", 2, "y");  // theirs, so appended to
  EXPECT_EQ(log, err_lastlogpath());
  EXPECT_NE(std::string::npos, TempDir::read(log).find("y at line 2."));
  chown(dir.path().c_str(), 0, 0);
}

// A user who runs a program of another user's from a folder they may write
// to makes no log beside it (it would take the owner's log from then on):
// their entry goes to their own state folder.
TEST_F(ErrorReporter, OnlyTheProgramsOwnerMakesALogBesideIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  dir.write("setup.exe", "the program, root's");
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
  EXPECT_EXIT(asNobody([&] {
                ScriptedMessageBoxes inner;
                err_report("ccf_close", 263, "Close failed");
                const bool beside = access(log.c_str(), F_OK) == 0;
                const bool logged = TempDir::read(fallback()).find("Module:  ccf_close\n") != std::string::npos;
                std::_Exit(beside ? 1 : !logged ? 2 : err_lastlogpath() != fallback() ? 3 : 0);
              }),
              ::testing::ExitedWithCode(0), "");
  // Its owner makes it.
  err_report("ccf_close", 263, "Close failed");
  EXPECT_EQ(log, err_lastlogpath());
  chmod(dir.path().c_str(), 0755);
}

// Root run through sudo with the user's HOME: no link the user planted below
// their home leads root's log elsewhere, and no folder of a third user takes
// it. Only plain folders of the user (or root) do.
TEST_F(ErrorReporter, RootFollowsNoLinkBelowTheUsersHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string home = dir.file("home"), elsewhere = dir.file("roots");
  setenv("SUDO_UID", "65534", 1);
  setenv("SUDO_GID", "65534", 1);
  setenv("HOME", home.c_str(), 1);
  // The log beside the program is another user's: the fallback is tried.
  dir.write("setup.err", "theirs");
  ASSERT_EQ(0, chown(log.c_str(), 4321, 4321));
  const auto folder = [](const std::string& path, uid_t owner) {
    mkdir(path.c_str(), 0755);
    return chown(path.c_str(), owner, owner) == 0;
  };
  struct Case {
    const char* name;
    const char* stateHome;  // below home; null: unset
    std::function<bool()> plant;
    std::string expected;  // where the entry goes; empty: nowhere below home
  };
  const std::string st = home + "/.local/state";
  const Case cases[] = {
      {"link at the last folder", nullptr,
       [&] {
         return folder(home + "/.local", 65534) && folder(st, 65534) &&
                symlink(elsewhere.c_str(), (st + "/tarnwell").c_str()) == 0;
       },
       ""},
      {"link at the first folder", nullptr, [&] { return symlink(elsewhere.c_str(), (home + "/.local").c_str()) == 0; },
       ""},
      {"link as XDG_STATE_HOME", "/st", [&] { return symlink(elsewhere.c_str(), (home + "/st").c_str()) == 0; }, ""},
      {"folder of a third user", nullptr, [&] { return folder(home + "/.local", 4321); }, ""},
      {"plain folders of the user", nullptr, [&] { return folder(home + "/.local", 65534); },
       st + "/tarnwell/setup.err"},
      {"plain folders, XDG_STATE_HOME", "/st", [] { return true; }, home + "/st/tarnwell/setup.err"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(elsewhere);
    ASSERT_TRUE(folder(home, 65534));
    ASSERT_TRUE(folder(elsewhere, 0));
    if (c.stateHome)
      setenv("XDG_STATE_HOME", (home + c.stateHome).c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(c.plant());
    boxes.clear();
    err_report("ccf_open", 5, "Unable to read");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "root's log was led out of the user's home";
    EXPECT_EQ("theirs", TempDir::read(log));
    EXPECT_EQ(c.expected, err_lastlogpath());
    if (!c.expected.empty()) {
      struct stat info;
      ASSERT_EQ(0, lstat(c.expected.c_str(), &info));
      EXPECT_EQ(65534u, info.st_uid);
      EXPECT_NE(std::string::npos, TempDir::read(c.expected).find("Module:  ccf_open\n"));
    }
  }
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ErrorReporter, DateIsMonthFirst) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  err_report("m", 1, "x");
  char expected[40];
  std::snprintf(expected, sizeof expected, "%2.2d.%2.2d.%4.4d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  EXPECT_EQ(expected, TempDir::read(log).substr(0, 10));
}

TEST_F(ErrorReporter, CountRunsOnAcrossReports) {
  err_count = 0;
  for (int i = 0; i < 3; ++i) err_report("ccm_decompress1", 298, "Failed CRC");
  ASSERT_EQ(3u, boxes.shown().size());
  EXPECT_NE(std::string::npos, boxes.shown()[2].text.find("\nCount :\t3\n"));
  // Appended, never rewritten: six lines for three reports.
  const std::string logged = TempDir::read(log);
  EXPECT_EQ(6, std::count(logged.begin(), logged.end(), '\n'));
}

TEST_F(ErrorReporter, ControlAndHighCharactersBecomeDots) {
  const char message[] = {'a', '\n', 'b', '\t', 'c', '\x7f', '\x80', '\x81', '\xff', ' ', '~', 0};
  err_report("mod\tule", 7, message);
  const std::string logged = TempDir::read(log);
  EXPECT_NE(std::string::npos, logged.find("Error :  a.b.c\x7f\x80.. ~ at line 7.\n")) << logged;
  EXPECT_NE(std::string::npos, logged.find("Module:  mod\tule\n")) << "the module name is not changed";
  EXPECT_NE(std::string::npos, boxes.shown()[0].text.find("Error:\ta.b.c\x7f\x80.. ~ at line 7."));
}

TEST_F(ErrorReporter, ExistingLogIsAppendedTo) {
  dir.write("setup.err", "earlier run\n");
  err_report("m", 1, "x");
  EXPECT_EQ(0u, TempDir::read(log).find("earlier run\n"));
  EXPECT_NE(std::string::npos, TempDir::read(log).find("Module:  m\n"));
}

TEST_F(ErrorReporter, UnwritableFolderStillShowsTheBox) {
  chmod(dir.path().c_str(), 0555);
  // The child's exit code is the number of boxes it was shown.
  EXPECT_EXIT(asNobody([&] {
                if (access(dir.path().c_str(), W_OK) == 0) std::_Exit(101);
                ScriptedMessageBoxes inner;
                err_report("m", 1, "x");
                std::_Exit(static_cast<int>(inner.shown().size()));
              }),
              ::testing::ExitedWithCode(1), "");
  chmod(dir.path().c_str(), 0755);
  EXPECT_NE(0, access(log.c_str(), F_OK));
}

TEST_F(ErrorReporter, LogThatIsAFolderStillShowsTheBox) {
  mkdir(log.c_str(), 0755);
  err_report("m", 1, "x");
  EXPECT_EQ(1u, boxes.shown().size());
}

TEST_F(ErrorReporter, LogBesideAFolderThatIsNotThereStillShowsTheBox) {
  win32_setmodulepath_for_testing(dir.file("missing/setup.exe"));
  err_report("m", 1, "x");
  EXPECT_EQ(1u, boxes.shown().size());
  EXPECT_NE(0, access(dir.file("missing").c_str(), F_OK));
}

TEST_F(ErrorReporter, OverlongTextsAreCutNotOverrun) {
  const std::string message(5000, 'm');
  const std::string module(3000, 'q');
  err_report(module.c_str(), 1, message.c_str());
  const std::string logged = TempDir::read(log);
  EXPECT_NE(std::string::npos, logged.find("Error :  " + std::string(1023, 'm') + " at line 1.\n"));
  ASSERT_EQ(1u, boxes.shown().size());
  EXPECT_EQ(1599u, boxes.shown()[0].text.size());
}

TEST(ErrorLogPath, ExtensionIsReplacedOrAppended) {
  struct {
    const char* exe;
    const char* log;
  } cases[] = {
      {"/opt/tools/setup.exe", "/opt/tools/setup.err"},
      {"/opt/tools/SETUP.EXE", "/opt/tools/SETUP.err"},
      {"/opt/tools/setup", "/opt/tools/setup.err"},
      {"/opt/tools/a.b/setup", "/opt/tools/a.b/setup.err"},
      {"/opt/tools/.exe", "/opt/tools/.exe.err"},
      {"/opt/tools/setup.gz", "/opt/tools/setup.gz.err"},
      {"x", "x.err"},
  };
  for (const auto& c : cases) {
    char out[256];
    err_logpath(c.exe, out, sizeof out);
    EXPECT_STREQ(c.log, out) << c.exe;
  }
  // A path that does not fit is no path: never a prefix that names another file.
  const char* exe = "/opt/tools/setup.exe";
  char exact[sizeof "/opt/tools/setup.err"];
  EXPECT_TRUE(err_logpath(exe, exact, sizeof exact));
  EXPECT_STREQ("/opt/tools/setup.err", exact);
  char small[sizeof exact - 1];
  EXPECT_FALSE(err_logpath(exe, small, sizeof small));
  EXPECT_STREQ("", small);
}

TEST_F(ErrorReporter, ExecutablePathTooLongForTheLogLogsNothing) {
  // Real folders deep enough that the first 1,599 characters of the
  // executable's path, all that the log path can hold, name an existing file.
  std::string deep = dir.path();
  while (deep.size() < 1400) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
  }
  const std::string victim = deep + "/" + std::string(1599 - deep.size() - 1, 'v');
  std::ofstream(victim) << "keep";
  ASSERT_EQ("keep", TempDir::read(victim));
  win32_setmodulepath_for_testing(victim + "/tools/setup.exe");
  err_report("m", 1, "x");
  EXPECT_EQ(1u, boxes.shown().size());
  EXPECT_EQ("keep", TempDir::read(victim));
}

}  // namespace
