#include "support/hooks.h"

#include <cstdio>

namespace {
SupportHooks installed;
}  // namespace

SupportHooks installSupportHooks(const SupportHooks& hooks) {
  const SupportHooks before = installed;
  installed = hooks;
  return before;
}

void supportPumpMessages() {
  if (installed.pumpMessages) installed.pumpMessages();
}

void supportShowOkBox(const char* text, const char* caption) {
  if (installed.showOkBox) {
    installed.showOkBox(text, caption);
    return;
  }
  // The same words the window framework prints when nobody can answer a box.
  std::fprintf(stderr, "[%s]\n%s\n", caption, text);
}

std::string supportModulePath() { return installed.modulePath ? installed.modulePath() : std::string(); }
