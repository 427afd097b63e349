// polkit's text agent for the terminal wizard and scripts: started for this
// process with its start time (not as a fallback, which polkit passes over
// where there is no login session), waited for until it says it is
// registered (it closes the notify descriptor), and stopped afterwards. A stand-in pkttyagent on PATH records what it was given
// and behaves as the real one does with --notify-fd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/udisks/udisks_open.h"
#include "tests/common/temp_dir.h"

namespace {

// The start time of a process, field 22 of its stat line.
std::string startTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

class TextAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.file("agent.log");
    // Registers (closes the notify descriptor) after a moment, then waits
    // for its end, as pkttyagent does.
    const std::string agent = dir_.write("pkttyagent",
                                         "#!/bin/sh\n"
                                         "log=" +
                                             log_ + R"(
echo "$*" >>"$log"
trap 'echo stopped >>"$log"; exit 0' TERM
sleep 0.3
echo registered >>"$log"
while [ "$1" != --notify-fd ]; do shift; done
eval "exec $2>&-"
while :; do sleep 0.05; done
)");
    chmod(agent.c_str(), 0755);
  }
  std::string log() const { return TempDir::read(log_); }

  // Runs body in a child that has a terminal of its own (a pty as its
  // controlling terminal), with the stand-in agent first on PATH.
  template <typename Body>
  int inTerminal(Body body) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      setenv("PATH", (dir_.path() + ":/usr/bin:/bin").c_str(), 1);
      std::_Exit(body());
    }
    // Keep the terminal's output flowing while the child runs.
    int status = 0;
    char sink[256];
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (waitpid(child, &status, WNOHANG) == 0) {
      while (read(master, sink, sizeof sink) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir_;
  std::string log_;
};

TEST_F(TextAgentTest, RunsForThisProcessUntilRegisteredAndIsStoppedAfterwards) {
  const std::string pidFile = dir_.file("pid");
  const int status = inTerminal([&] {
    std::ofstream(pidFile) << getpid() << " " << startTime(getpid());
    const auto begin = std::chrono::steady_clock::now();
    TextAgent agent;
    const auto waited = std::chrono::steady_clock::now() - begin;
    // Asked only once the agent said it is there, and no longer than that.
    if (!agent.started() || waited < std::chrono::milliseconds(250) || waited > std::chrono::seconds(5)) return 1;
    std::ifstream in(log_);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    return second == "registered" ? 0 : 2;
  });
  EXPECT_EQ(status, 0) << log();
  std::ifstream in(pidFile);
  std::string pid, start;
  in >> pid >> start;
  EXPECT_EQ(log(), "--process " + pid + "," + start + " --notify-fd 3\nregistered\nstopped\n");
}

// Without a terminal there is nobody to answer a text agent: none is started.
TEST_F(TextAgentTest, NeedsATerminal) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal
    setenv("PATH", (dir_.path() + ":/usr/bin:/bin").c_str(), 1);
    TextAgent agent;
    std::_Exit(agent.started() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(log(), "");
}

}  // namespace
