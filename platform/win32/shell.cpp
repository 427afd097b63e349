#include "platform/win32/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {
std::string& openHandler() {
  static std::string handler;
  return handler;
}

ShellOpenHook g_openHook = nullptr;

HINSTANCE shellResult(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }
}  // namespace

void win32_setopenhandler_for_testing(const char* program) { openHandler() = program ? program : ""; }

void win32_setopenhook(ShellOpenHook hook) { g_openHook = hook; }

pid_t win32_startopener(const char* file) {
  // Neither the program nor the address is taken as an option of the handler.
  if (!file || !*file || file[0] == '-') return -1;
  const std::string program = openHandler().empty() ? "xdg-open" : openHandler();
  std::string target = file;
  char* argv[] = {const_cast<char*>(program.c_str()), target.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return child;
}

OpenerState win32_openerstate(pid_t opener, bool wait) {
  int status = 0;
  pid_t done;
  while ((done = waitpid(opener, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == 0) return OpenerState::kRunning;
  return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? OpenerState::kOpened : OpenerState::kFailed;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, int) {
  constexpr std::intptr_t kFileNotFound = 2, kAccessDenied = 5, kNoAssociation = 31, kOk = 42;
  if (verb && std::strcmp(verb, "open") != 0) return shellResult(kAccessDenied);
  if (!file || !*file || file[0] == '-') return shellResult(kFileNotFound);
  if (g_openHook && g_openHook(file)) return shellResult(kOk);
  const pid_t child = win32_startopener(file);
  if (child < 0) return shellResult(kNoAssociation);
  // Reaped when it ends, so that a browser that stays open holds up nobody.
  std::thread([child] { win32_openerstate(child, true); }).detach();
  return shellResult(kOk);
}
