#include "platform/vcl/fltk/fltk_renderer.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>

#include "platform/vcl/fltk/fltk_messagebox.h"
#include "platform/vcl/fltk/fltk_peers.h"
#include "platform/vcl/forms.h"

bool TFltkRenderer::OpenDisplay() {
  if (fl_display) return true;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  fl_open_display(display);
  return true;
}

TFltkRenderer::TFltkRenderer() = default;

TFltkRenderer::~TFltkRenderer() {
  while (!forms_.empty()) fltk_detach(*forms_.back());  // each form leaves the list itself
  if (Application->Renderer() == this) Application->SetRenderer(nullptr);
  Fl::flush();
}

void TFltkRenderer::pump() { Fl::check(); }

int TFltkRenderer::messageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return fltk_messagebox(text, caption, flags);
}

void TFltkRenderer::attachForm(TForm& form) {
  fltk_attach(form, *this);
  forms_.push_back(&form);
}

void TFltkRenderer::run(const std::function<bool()>& keepRunning) {
  while (keepRunning() && Fl::first_window()) Fl::wait();
}

void TFltkRenderer::formDetached(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
}
