// pkttyagent for this process: polkit asks its question on the terminal when
// no desktop agent serves the program (the terminal wizard, scripts).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/udisks/udisks_open.h"

extern char** environ;

namespace {

constexpr int kRegisterWaitMs = 10000;
constexpr int kNotifyFd = 3;  // the descriptor the agent closes once it is registered

// "pid,start-time": polkit then knows the process even if the number is
// used again later. The start time is field 22 of /proc/self/stat, after
// the command name in parentheses.
std::string processSubject() {
  const std::string pid = std::to_string(getpid());
  std::ifstream in("/proc/self/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return pid;
  std::size_t at = close + 2;  // field 3
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return pid;
  return pid + "," + stat.substr(at, stat.find(' ', at) - at);
}

bool hasTerminal() {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  close(tty);
  return true;
}

}  // namespace

TextAgent::TextAgent() {
  if (!hasTerminal()) return;
  int notify[2];
  if (pipe2(notify, O_CLOEXEC) != 0) return;
  const std::string subject = processSubject();
  // For this process alone, and not as a fallback: polkit passes over a
  // fallback agent where the process has no login session (no logind).
  std::vector<std::string> words = {"pkttyagent", "--process", subject, "--notify-fd", std::to_string(kNotifyFd)};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy the agent keeps.
  posix_spawn_file_actions_adddup2(&actions, notify[1], kNotifyFd);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "pkttyagent", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(notify[1]);
  if (spawned != 0) {
    close(notify[0]);
    return;
  }
  pid_ = pid;
  // The agent closes its end once polkit knows it; an agent that ends first
  // (no polkit) closes it too.
  pollfd ready{notify[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRegisterWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    const int n = poll(&ready, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char byte;
    const ssize_t got = read(notify[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // closed: registered, or gone
  }
  close(notify[0]);
}

TextAgent::~TextAgent() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}
