#include "platform/vcl/application.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/sysutils.h"
#include "platform/win32/user.h"

namespace {
TApplication g_theApplication;
}

TApplication* Application = &g_theApplication;

TApplication::TApplication() {
  win32_setboxprocedure(
      [](LPCSTR text, LPCSTR caption, UINT flags) { return Application->MessageBox(text, caption, flags); });
  win32_setwindowprocedure([](void* window, UINT message, std::uintptr_t wParam, std::intptr_t lParam) {
    TControl* control = TControl::FromHandle(window);
    return control ? control->Perform(message, wParam, lParam) : std::intptr_t{0};
  });
}

TApplication::~TApplication() { DestroyForms(); }

void TApplication::Initialize() {
  DestroyForms();
  terminated_ = false;
  endSignal_ = 0;
}

void TApplication::AdoptForm(TForm* form) {
  forms_.push_back(form);
  if (!mainForm_) mainForm_ = form;
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) delete forms_.back();  // each form leaves the list itself
  mainForm_ = nullptr;
}

void TApplication::FormDestroyed(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  const auto keepRunning = [this] { return !terminated_; };
  if (renderer_) {
    renderer_->run(keepRunning);
  } else {
    while (keepRunning() && pumpHook_) ProcessMessages();
  }
}

void TApplication::ShowException(const Exception& e) {
  std::string text = e.Message;
  if (!text.empty() && text.back() != '.') text += '.';
  MessageBox(text.c_str(), Title.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::ProcessMessages() {
  ++pumps_;
  if (renderer_) renderer_->pump();
  if (pumpHook_) pumpHook_();
}

int TApplication::MessageBox(const char* text, const char* caption, unsigned flags) {
  const std::string t = text ? text : "";
  const std::string c = caption ? caption : "";
  if (responder_) return responder_(t, c, flags);
  if (renderer_) return renderer_->messageBox(t, c, flags);
  // Nobody can answer: say it on stderr and take the answer that changes nothing.
  std::fprintf(stderr, "[%s]\n%s\n", c.c_str(), t.c_str());
  return vclBoxKeys(flags).unanswered;
}

void vclShowUnopened(const std::string& address) {
  const std::string text =
      "No web browser could be started here.\nPlease open this address in a browser:\n\n" + address;
  Application->MessageBox(text.c_str(), Application->Title.c_str(), MB_OK);
}
