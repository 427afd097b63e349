// setup.exe: draws the wizard in a window on the X display, or in the text
// terminal it runs in when there is no display.
#include "app/program.h"
#include "platform/vcl/application.h"
#include "platform/vcl/term/choose/choose_renderer.h"

int main() {
  auto renderer = chooseRenderer();
  if (!renderer) return 1;  // the reason is on stderr
  const int result = TarnwellMain();
  renderer.reset();  // takes the window down or gives the terminal back
  return result;
}
