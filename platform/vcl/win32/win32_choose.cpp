// Windows: the program always draws with native windows.
#include <memory>

#include "platform/vcl/choose/choose_renderer.h"
#include "platform/vcl/win32/win32_renderer.h"

std::unique_ptr<TRenderer> chooseRenderer(std::string*) {
  auto renderer = std::make_unique<TWin32Renderer>();
  Application->SetRenderer(renderer.get());
  return renderer;
}
