#include "platform/vcl/term/choose/choose_renderer.h"

#include <cstdio>
#include <cstdlib>

#include "platform/vcl/application.h"
#include "platform/vcl/fltk/fltk_renderer.h"
#include "platform/vcl/term/term_renderer.h"
#include "platform/win32/shell.h"

namespace {
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Renderers that leave the application when they go.
template <class Base>
class Installed : public Base {
 public:
  ~Installed() override {
    if (Application->Renderer() == this) Application->SetRenderer(nullptr);
  }
};

class InstalledTerminal : public Installed<TTermRenderer> {
 public:
  ~InstalledTerminal() override { win32_setopenhook(nullptr); }
};
}  // namespace

std::unique_ptr<TRenderer> chooseRenderer() {
  // FLTK draws on X; on a Wayland desktop that is XWayland, which sets
  // DISPLAY as well.
  if (set("DISPLAY") && TFltkRenderer::OpenDisplay()) {
    auto renderer = std::make_unique<Installed<TFltkRenderer>>();
    Application->SetRenderer(renderer.get());
    return renderer;
  }
  const char* display = set("DISPLAY") ? "DISPLAY is set, but that display did not open" : "DISPLAY is not set";
  if (!TTermRenderer::Available()) {
    std::fprintf(stderr, "setup.exe: no display could be opened (%s), and standard input and output are not a terminal "
                         "to draw the wizard in.\n", display);
    return nullptr;
  }
  auto terminal = std::make_unique<InstalledTerminal>();
  if (!terminal->Open()) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "setup.exe: no display could be opened (%s), and the terminal type \"%s\" (TERM) is not one "
                         "that can be drawn in here.\n", display, term ? term : "");
    return nullptr;
  }
  // The web links hand the terminal to the opener while it runs.
  win32_setopenhook([](const char* address) {
    TTermRenderer* renderer = TTermRenderer::Current();
    if (!renderer) return false;
    renderer->openAddress(address);
    return true;
  });
  Application->SetRenderer(terminal.get());
  return terminal;
}
