// A sanitizer's report of a fault, written while the terminal wizard holds
// back what the program writes, comes out on the restored terminal: the
// sanitizer ends the program without a signal, through its death callback.
// Only in a sanitizer build, where there is a report to see.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/vcl/term/term_screen.h"

namespace {

// What the terminal shows of a child that takes the screen, writes a line
// that is held back, and then commits the fault; its exit status in *status.
std::string terminalOfFault(void (*fault)(), int* status) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
  const std::string slaveName = ptsname(master);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(3);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    setenv("TERM", "xterm", 1);
    TermScreen screen;
    if (!screen.open()) _exit(4);
    std::fputs("a line held back\n", stderr);
    fault();
    _exit(0);
  }
  // Read the terminal while the child runs, so that it never waits on it.
  std::string shown;
  for (bool ended = child < 0;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        shown.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
    }
    if (ended) break;
    ended = waitpid(child, status, WNOHANG) == child;
  }
  close(master);
  return shown;
}

int g_overflowing = 0x7FFFFFFF;

TEST(SanitizerReport, ComesOutOnTheRestoredTerminal) {
  struct Fault {
    const char* name;
    void (*commit)();
    const char* report;
  };
  const Fault faults[] = {
      {"use after free (AddressSanitizer's death callback)",
       [] {
         char* volatile block = new char[8];
         delete[] block;
         volatile char read = block[0];
         (void)read;
       },
       "AddressSanitizer: heap-use-after-free"},
      {"signed overflow (UndefinedBehaviorSanitizer's summary)",
       [] {
         volatile int value = g_overflowing;
         g_overflowing = value + 1;
       },
       "runtime error: signed integer overflow"},
  };
  for (const Fault& f : faults) {
    int status = 0;
    const std::string shown = terminalOfFault(f.commit, &status);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << f.name << ": the fault went unseen";
    const std::size_t leftScreen = shown.rfind("\x1b[?1049l");  // the normal screen again
    ASSERT_NE(std::string::npos, leftScreen)
        << f.name << ": the terminal was not given back: " << testing::PrintToString(shown);
    const std::string after = shown.substr(leftScreen);
    EXPECT_NE(std::string::npos, after.find("a line held back")) << f.name << ": " << after;
    EXPECT_NE(std::string::npos, after.find(f.report)) << f.name << ": " << after;
    EXPECT_NE(std::string::npos, after.find("SUMMARY: ")) << f.name << ": " << after;
  }
}

}  // namespace
#endif
