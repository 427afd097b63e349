#include "platform/vcl/controls.h"
#include "platform/win32/shell.h"

LRESULT SendMessageA(void* window, UINT message, WPARAM wParam, LPARAM lParam) {
  TControl* control = TControl::FromHandle(window);
  return control ? control->Perform(message, wParam, lParam) : 0;
}
