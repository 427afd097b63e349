// setup.exe: draws the wizard with FLTK on the X display.
#include <cstdio>

#include "app/program.h"
#include "platform/vcl/application.h"
#include "platform/vcl/fltk/fltk_renderer.h"

int main() {
  if (!TFltkRenderer::OpenDisplay()) {
    std::fprintf(stderr, "setup.exe: cannot open the X display (is DISPLAY set?).\n");
    return 1;
  }
  TFltkRenderer renderer;
  Application->SetRenderer(&renderer);
  const int result = TarnwellMain();
  Application->SetRenderer(nullptr);
  return result;
}
