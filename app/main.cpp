// setup.exe: draws the wizard in a window on the X display, or in the text
// terminal it runs in when there is no display; with options, runs the job
// for a script instead (app/cli).
#include <cstdio>
#include <string>

#include "app/hooks/program_hooks.h"
#include "app/program.h"
#include "platform/vcl/application.h"
#include "platform/vcl/choose/choose_renderer.h"
#ifndef _WIN32
#include "app/cli/commandline.h"
#endif

int main(int argc, char** argv) {
  installProgramHooks();
#ifndef _WIN32
  if (tarnwellHasOptions(argc)) return tarnwellCommandLine(argc, argv);
#else
  (void)argc, (void)argv;
#endif
  std::string windowProblem;
  auto renderer = chooseRenderer(&windowProblem);
  if (!renderer) return 1;  // the reason is on stderr
  const int result = tarnwellMain();
  renderer.reset();  // takes the window down or gives the terminal back
  // Said on the restored screen, where it stays readable.
  if (!windowProblem.empty())
    std::fprintf(stderr, "setup.exe: the wizard ran in the terminal, because no window could be shown: %s.\n",
                 windowProblem.c_str());
  return result;
}
