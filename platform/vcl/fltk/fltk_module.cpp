#include "platform/vcl/fltk/fltk_module.h"

#include <cstdio>
#include <cstdlib>

#include "platform/vcl/fltk/fltk_renderer.h"

TRenderer* tarnwell_window_open(char* reason, std::size_t size) {
  if (TFltkRenderer::openDisplay()) return new TFltkRenderer();
  if (reason && size > 0) {
    const char* display = std::getenv("DISPLAY");
    std::snprintf(reason, size, "the X display \"%s\" could not be opened", display ? display : "");
  }
  return nullptr;
}
