#include "platform/win32/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/common/temp_dir.h"

namespace {
// Waits up to ten seconds for a file to hold a whole line.
std::string waitForLine(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = TempDir::read(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return TempDir::read(path);
}

struct HandlerScope {
  explicit HandlerScope(const std::string& program) { win32_setopenhandler_for_testing(program.c_str()); }
  ~HandlerScope() { win32_setopenhandler_for_testing(nullptr); }
};
}  // namespace

TEST(Win32Shell, OpenHandsTheAddressToTheHandlerAsOneArgumentWithoutAShell) {
  TempDir dir;
  const std::string out = dir.file("args");
  const std::string handler =
      dir.write("handler", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\n");
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  HandlerScope scope(handler);

  const char* address = "https://www.example.com/a b;touch x$(id)";
  const auto result = reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "open", address, nullptr, nullptr, 3));
  EXPECT_GT(result, 32);
  EXPECT_EQ(waitForLine(out), std::string("1|") + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x")));

  // The handler is reaped: once it has ended no child is left, not even a
  // zombie. (WNOWAIT only looks, so the test does not reap it itself.)
  bool reaped = false;
  for (int i = 0; i < 1000 && !reaped; ++i) {
    siginfo_t info{};
    reaped = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);
}

TEST(Win32Shell, OtherVerbsMissingHandlersAndOptionLikeAddressesAreRefused) {
  HandlerScope scope("/nonexistent/handler");
  auto code = [](const char* verb, const char* file) {
    return reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, verb, file, nullptr, nullptr, 3));
  };
  EXPECT_LE(code("open", "https://www.example.com"), 32);
  EXPECT_LE(code("print", "https://www.example.com"), 32);
  EXPECT_LE(code("open", ""), 32);
  EXPECT_LE(code("open", "--help"), 32);
}

// The one place that starts the opener for the shell call and for both
// renderers: running until it ends, then opened only on exit status 0, and
// reaped once it says so.
TEST(Win32Shell, AnOpenerRunsUntilItEndsAndOpenedOnlyWithStatusZero) {
  TempDir dir;
  struct Case {
    const char* ending;
    OpenerState state;
  } cases[] = {
      {"exit 0", OpenerState::kOpened},
      {"exit 3", OpenerState::kFailed},  // xdg-open without a browser
      {"kill -TERM $$", OpenerState::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    std::filesystem::remove(dir.file("go"));
    const std::string handler =
        dir.write("handler", std::string("#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.01; done\n") +
                                 c.ending + "\n");
    std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
    HandlerScope scope(handler);

    const pid_t opener = win32_startopener("https://www.example.com");
    ASSERT_GT(opener, 0);
    EXPECT_EQ(win32_openerstate(opener, false), OpenerState::kRunning);
    dir.write("go", "");
    EXPECT_EQ(win32_openerstate(opener, true), c.state);
    errno = 0;
    EXPECT_LT(waitpid(opener, nullptr, WNOHANG), 0);
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST(Win32Shell, AnOpenerIsNotStartedForAnOptionLikeAddressOrAMissingHandler) {
  TempDir dir;
  const std::string handler = dir.write("handler", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  {
    HandlerScope scope(handler);
    EXPECT_EQ(win32_startopener("--help"), -1);
    EXPECT_EQ(win32_startopener(""), -1);
  }
  HandlerScope missing("/nonexistent/handler");
  EXPECT_EQ(win32_startopener("https://www.example.com"), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
}
