#include "platform/win32/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/vcl/controls.h"

extern char** environ;

namespace {
std::string& openHandler() {
  static std::string handler;
  return handler;
}

ShellOpenHook g_openHook = nullptr;

HINSTANCE shellResult(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }
}  // namespace

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TControl* control = TControl::FromHandle(window);
  return control ? control->Perform(message, wParam, lParam) : 0;
}

void win32_setopenhandler_for_testing(const char* program) { openHandler() = program ? program : ""; }

void win32_setopenhook(ShellOpenHook hook) { g_openHook = hook; }

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  constexpr std::intptr_t kFileNotFound = 2, kAccessDenied = 5, kNoAssociation = 31, kOk = 42;
  if (verb && std::strcmp(verb, "open") != 0) return shellResult(kAccessDenied);
  if (!file || !*file) return shellResult(kFileNotFound);

  const std::string program = openHandler().empty() ? "xdg-open" : openHandler();
  // Neither the program nor the address is taken as an option of the handler.
  std::string target = file;
  if (target[0] == '-') return shellResult(kFileNotFound);
  if (g_openHook && g_openHook(target.c_str())) return shellResult(kOk);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    return shellResult(kNoAssociation);
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return shellResult(kOk);
}
