// setup.exe: draws the wizard in a window on the X display, or in the text
// terminal it runs in when there is no display; with options, runs the job
// for a script instead (app/cli).
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#endif

#include "app/hooks/program_hooks.h"
#include "app/program.h"
#include "platform/vcl/application.h"
#include "platform/vcl/choose/choose_renderer.h"
#include "platform/win32/module.h"
#include "app/cli/commandline.h"

#ifndef _WIN32
namespace {
// Started with standard input, output or error closed, the next file the
// program opens would take that number, and the progress line meant for
// standard error would land in it: on a disk image, in its first FAT. Each
// closed one is opened to /dev/null (or, where there is none, to a
// descriptor that takes no writes) before anything else opens a file: the
// first step of main.
bool g_outputClosed = false;  // standard output was closed at start: what is "shown" there is lost

void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) g_outputClosed = true;
    // The lowest free number is this one: the ones below are open by now.
    int opened = open("/dev/null", O_RDWR);
    if (opened < 0) opened = open("/", O_PATH);
    if (opened != fd) _exit(127);  // nothing safe to hold the number with
  }
}
}  // namespace
#endif

namespace {
// Only the help and the version are shown without the program's own file.
bool needsOwnFile(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg != "-h" && arg != "--help" && arg != "-V" && arg != "--version") return true;
  }
  return argc <= 1;
}
}  // namespace

int main(int argc, char** argv) {
  // Start-up, in this order: the standard descriptors held before any file
  // is opened, then the program's own file found (opening it when started
  // through the loader) before anything can have moved it, then the hooks
  // that let the lower layers report.
#ifndef _WIN32
  holdStandardDescriptors();
#endif
  win32_findmodule(argc, argv);
  installProgramHooks();
  // The disk image travels in the program's own file: without it nothing
  // can be done, and an error log would go beside whatever else ran.
  const std::string problem = win32_moduleproblem();
  if (!problem.empty() && needsOwnFile(argc, argv)) {
    std::fprintf(stderr, "setup.exe: %s.\n", problem.c_str());
    return 1;
  }
#ifndef _WIN32
  if (g_outputClosed) tarnwellOutputClosedAtStart();
  if (tarnwellHasOptions(argc)) return tarnwellCommandLine(argc, argv);
#else
  // The native windows need nothing of a terminal: the renderer is there
  // for script mode too, which shows its outcome in a box when started
  // without a console.
  if (tarnwellHasOptions(argc)) {
    const auto boxes = chooseRenderer(nullptr);
    return tarnwellCommandLine(argc, argv);
  }
#endif
#ifndef _WIN32
  // A file grown past the size limit (ulimit -f) would end the program with
  // SIGXFSZ, the terminal left raw; caught, the write fails with EFBIG and
  // the job says so. A handler, unlike ignoring, is not passed on to the
  // programs the wizard starts.
  struct sigaction fileTooLarge = {};
  fileTooLarge.sa_handler = [](int) {};
  sigemptyset(&fileTooLarge.sa_mask);
  fileTooLarge.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &fileTooLarge, nullptr);
#endif
  std::string windowProblem;
  auto renderer = chooseRenderer(&windowProblem);
  if (!renderer) return 2;  // the wizard cannot be drawn: the reason is on stderr
  const int result = tarnwellMain();
  renderer.reset();  // takes the window down or gives the terminal back
  // Said on the restored screen, where it stays readable.
  if (!windowProblem.empty())
    std::fprintf(stderr, "setup.exe: the wizard ran in the terminal, because no window could be shown: %s.\n",
                 windowProblem.c_str());
  return result;
}
