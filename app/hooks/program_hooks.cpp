#include "app/hooks/program_hooks.h"

#include "platform/vcl/application.h"
#include "platform/win32/module.h"
#include "platform/win32/user.h"
#include "support/hooks.h"

void installProgramHooks() {
  SupportHooks hooks;
  hooks.pumpMessages = [] { Application->ProcessMessages(); };
  hooks.showOkBox = [](const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); };
  hooks.modulePath = [] { return win32_modulepath(); };
  installSupportHooks(hooks);
}
