#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vcl/application.h"
#include "platform/vcl/choose/choose_renderer.h"
#include "platform/vcl/choose/window_loader.h"
#include "platform/vcl/term/term_renderer.h"

namespace {

// Standard output goes to /dev/null for the test's length, so that the test
// never takes over the terminal of whoever runs it.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDOUT_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~NoTerminal() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(ChooseRenderer, WithoutDisplayOrTerminalThereIsNothingToDrawIn) {
  const struct {
    const char* display;
    const char* reason;
  } cases[] = {
      {nullptr, "DISPLAY is not set"},
      {"", "DISPLAY is not set"},
      // The window module loads, and says that the display did not open.
      {":9999", "the X display \":9999\" could not be opened"},
  };
  for (const auto& c : cases) {
    EnvironmentVariable display("DISPLAY", c.display);
    NoTerminal noTerminal;
    EXPECT_FALSE(TTermRenderer::available());
    testing::internal::CaptureStderr();
    EXPECT_EQ(chooseRenderer(), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_NE(said.find("not a terminal"), std::string::npos) << said;
    EXPECT_EQ(Application->Renderer(), nullptr);
  }
}

// Under vm.memfd_noexec=2 an executable memory file is refused; the window
// module, which is only mapped, loads from one without the flag. Run in a
// child of its own PID namespace, where the setting is its own (Linux 6.3 and
// later; root).
TEST(WindowModule, LoadsWhereExecutableMemoryFilesAreForbidden) {
  const auto inOwnNamespace = [] {
    const int setting = open("/proc/sys/vm/memfd_noexec", O_WRONLY);
    if (setting < 0 || write(setting, "2", 1) != 1) _exit(77);
    close(setting);
    EnvironmentVariable display("DISPLAY", nullptr);
    const WindowLoad load = loadWindowRenderer();
    // The module loaded: what stopped the window is the missing display.
    if (load.reason.find("X display") != std::string::npos) _exit(0);
    std::fputs(load.reason.c_str(), stderr);
    _exit(1);
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t first = fork();  // the first process of the new namespace
    if (first == 0) inOwnNamespace();
    int status = 0;
    _exit(first > 0 && waitpid(first, &status, 0) == first && WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no PID namespace with its own vm.memfd_noexec here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
