#include "platform/vcl/fltk/fltk_renderer.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <memory>

#include "platform/vcl/fltk/fltk_messagebox.h"
#include "platform/vcl/fltk/fltk_peers.h"
#include "platform/vcl/fltk/fltk_savedialog.h"
#include "platform/vcl/fltk/fltk_scale.h"
#include "platform/vcl/forms.h"
#include "platform/win32/shell.h"

namespace {
constexpr double kOpenerPoll = 0.2;  // seconds

struct RunningOpener {
  pid_t pid;
  std::string address;
};

// Looks in on an opener until it ends; one that failed leaves the address
// to the user.
void watchOpener(void* data) {
  const OpenerState state = win32_openerstate(static_cast<RunningOpener*>(data)->pid, false);
  if (state == OpenerState::kRunning) {
    Fl::repeat_timeout(kOpenerPoll, watchOpener, data);
    return;
  }
  std::unique_ptr<RunningOpener> opener(static_cast<RunningOpener*>(data));
  if (state == OpenerState::kFailed) vclShowUnopened(opener->address);
}
}  // namespace

bool TFltkRenderer::openDisplay() {
  if (fl_display) return true;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  fl_open_display(display);
  return true;
}

TFltkRenderer::TFltkRenderer() { fltkFindScale(); }

TFltkRenderer::~TFltkRenderer() {
  while (!forms_.empty()) fltkDetach(*forms_.back());  // each form leaves the list itself
  if (Application->Renderer() == this) Application->SetRenderer(nullptr);
  Fl::flush();
}

void TFltkRenderer::pump() { Fl::check(); }

int TFltkRenderer::messageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return fltkMessageBox(text, caption, flags);
}

TSaveDialogAnswer TFltkRenderer::saveDialog(const TSaveDialogRequest& request) { return fltkSaveDialog(request); }

void TFltkRenderer::attachForm(TForm& form) {
  fltkAttach(form, *this);
  forms_.push_back(&form);
}

void TFltkRenderer::run(const std::function<bool()>& keepRunning) {
  while (keepRunning() && Fl::first_window()) Fl::wait();
}

void TFltkRenderer::formDetached(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
}

bool TFltkRenderer::openAddress(const std::string& address) {
  const pid_t child = win32_startopener(address.c_str());
  if (child < 0) {
    vclShowUnopened(address);
    return true;
  }
  Fl::add_timeout(kOpenerPoll, watchOpener, new RunningOpener{child, address});
  return true;
}
