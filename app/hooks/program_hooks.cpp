#include "app/hooks/program_hooks.h"

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/win32/module.h"
#include "platform/win32/user.h"
#include "support/hooks.h"
#ifndef _WIN32
#include "platform/linux/device_grant.h"
#include "platform/udisks/udisks_open.h"
#endif

#ifndef _WIN32
namespace {

TControl* findControl(TControl& parent, const std::string& name) {
  for (const auto& child : parent.Controls()) {
    if (child->Name() == name) return child.get();
    if (TControl* found = findControl(*child, name)) return found;
  }
  return nullptr;
}

// The wizard's status line says what the job waits for while polkit asks.
void showWaiting(const char* text) {
  TForm* form = Application->MainForm();
  TControl* status = form ? findControl(*form, "LCylinderStatus") : nullptr;
  if (!status) return;
  status->SetCaption(text);
  Application->ProcessMessages();
}

void lendTerminal(bool lend) {
  if (TRenderer* renderer = Application->Renderer()) renderer->lendTerminal(lend);
}

// A device the user may not open, asked of udisks2: on a desktop its own
// agent asks while the window goes on; in a terminal or a script, the text
// agent asks there.
UdisksAgent currentAgent() {
  TRenderer* renderer = Application->Renderer();
  return renderer && renderer->onDesktop() ? UdisksAgent::kDesktop : UdisksAgent::kText;
}

UdisksHooks programUdisksHooks() {
  UdisksHooks hooks;
  hooks.currentAgent = currentAgent;
  hooks.pumpMessages = [] { Application->ProcessMessages(); };
  hooks.showWaiting = showWaiting;
  hooks.releaseTerminal = [] { lendTerminal(true); };
  hooks.retakeTerminal = [] { lendTerminal(false); };
  return hooks;
}

DeviceGrant grantThroughUdisks(dev_t device, bool write, const std::string& path) {
  const UdisksAnswer answer = udisks_opendevice(device, write, path);
  DeviceGrant grant;
  grant.fd = answer.fd;
  grant.asked = answer.asked;
  grant.error = answer.error;
  grant.words = answer.words;
  return grant;
}

}  // namespace
#endif

void installProgramHooks() {
  SupportHooks hooks;
  hooks.pumpMessages = [] { Application->ProcessMessages(); };
  hooks.showOkBox = [](const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); };
  hooks.modulePath = [] { return win32_modulepath(); };
  installSupportHooks(hooks);
#ifndef _WIN32
  DeviceGranter granter;
  granter.knows = udisks_knowsdevice;
  granter.open = grantThroughUdisks;
  udisks_sethooks(programUdisksHooks());
  linux_setdevicegranter(granter);
#endif
}
