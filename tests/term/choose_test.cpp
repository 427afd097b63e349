#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/vcl/application.h"
#include "platform/vcl/choose/choose_renderer.h"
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

}  // namespace
