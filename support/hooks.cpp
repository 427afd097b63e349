#include "support/hooks.h"

#include <cstdio>

namespace {
SupportHooks g_installed;
}  // namespace

SupportHooks installSupportHooks(const SupportHooks& hooks) {
  const SupportHooks before = g_installed;
  g_installed = hooks;
  return before;
}

void supportPumpMessages() {
  if (g_installed.pumpMessages) g_installed.pumpMessages();
}

void supportShowOkBox(const char* text, const char* caption) {
  if (g_installed.showOkBox) {
    g_installed.showOkBox(text, caption);
    return;
  }
  // The same words the window framework prints when nobody can answer a box.
  std::fprintf(stderr, "[%s]\n%s\n", caption, text);
}

std::string supportModulePath() { return g_installed.modulePath ? g_installed.modulePath() : std::string(); }
