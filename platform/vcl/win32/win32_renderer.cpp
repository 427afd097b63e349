#include "platform/vcl/win32/win32_renderer.h"

#include "platform/vcl/forms.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/win32/win32_peers.h"
#include "platform/vcl/win32/win32_savedialog.h"
#include "platform/vcl/win32/win32_ui.h"

TWin32Renderer::~TWin32Renderer() {
  if (TForm* form = Application->MainForm(); form && form->Peer()) win32_detach(*form);
  if (Application->Renderer() == this) Application->SetRenderer(nullptr);
}

void TWin32Renderer::pump() { win32ui::pump(); }

int TWin32Renderer::messageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return win32ui::messageBox(text, caption, flags, vclBoxKeys(flags).escape != 0);
}

TSaveDialogAnswer TWin32Renderer::saveDialog(const TSaveDialogRequest& request) { return win32SaveDialog(request); }

void TWin32Renderer::attachForm(TForm& form) { win32_attach(form); }

void TWin32Renderer::run(const std::function<bool()>& keepRunning) { win32ui::run(keepRunning); }
