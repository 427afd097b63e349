#include "platform/vcl/choose/choose_renderer.h"

#include <cstdio>
#include <cstdlib>

#include "platform/vcl/application.h"
#include "platform/vcl/choose/window_loader.h"
#include "platform/vcl/term/term_renderer.h"
#include "platform/win32/shell.h"

namespace {
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The terminal renderer leaves the application when it goes, and takes back
// the web links' opener.
class InstalledTerminal : public TTermRenderer {
 public:
  ~InstalledTerminal() override {
    if (Application->Renderer() == this) Application->SetRenderer(nullptr);
    win32_setopenhook(nullptr);
  }
};

// The web links open through the renderer: the terminal hands itself to the
// opener while it runs; both show the address when no opener could open it.
// Without a renderer the shell call opens the address itself.
void openThroughRenderer() {
  win32_setopenhook([](const char* address) {
    TRenderer* renderer = Application->Renderer();
    return renderer && renderer->openAddress(address);
  });
}
}  // namespace

std::unique_ptr<TRenderer> chooseRenderer(std::string* windowProblem) {
  // The window draws on X; on a Wayland desktop that is XWayland, which sets
  // DISPLAY as well.
  std::string noWindow = "DISPLAY is not set";
  if (set("DISPLAY")) {
    WindowLoad window = loadWindowRenderer();
    if (window.renderer) {
      Application->SetRenderer(window.renderer.get());  // the renderer takes itself out when it goes
      openThroughRenderer();
      return std::move(window.renderer);
    }
    noWindow = window.reason;
    if (windowProblem) *windowProblem = noWindow;
  }
  if (!TTermRenderer::available()) {
    std::fprintf(stderr,
                 "setup.exe: no window could be shown (%s), and standard input and output are not a "
                 "terminal to draw the wizard in; write the disk with \"setup.exe --write A: --yes\" instead "
                 "(\"setup.exe --list-drives\" shows the drives).\n",
                 noWindow.c_str());
    return nullptr;
  }
  auto terminal = std::make_unique<InstalledTerminal>();
  if (!terminal->open()) {
    const char* term = std::getenv("TERM");
    const std::string problem = TTermRenderer::openProblem().empty()
                                    ? std::string("the terminal type \"") + (term ? term : "") +
                                          "\" (TERM) is not one that can be drawn in here"
                                    : TTermRenderer::openProblem();
    // Said where it can be read, with the way that needs no wizard.
    std::fprintf(stderr,
                 "setup.exe: no window could be shown (%s), and the wizard cannot be drawn in this terminal: %s; "
                 "write the disk with \"setup.exe --write A: --yes\" instead (\"setup.exe --list-drives\" "
                 "shows the drives).\n",
                 noWindow.c_str(), problem.c_str());
    return nullptr;
  }
  Application->SetRenderer(terminal.get());
  openThroughRenderer();
  return terminal;
}
