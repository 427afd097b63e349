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
  const std::string handler = dir.write("handler", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\n");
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
