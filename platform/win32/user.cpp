#include "platform/win32/user.h"

#include "platform/win32/shell.h"

namespace {
BoxProcedure boxProcedure = nullptr;
WindowProcedure windowProcedure = nullptr;
}  // namespace

void win32_setboxprocedure(BoxProcedure procedure) { boxProcedure = procedure; }

void win32_setwindowprocedure(WindowProcedure procedure) { windowProcedure = procedure; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  return boxProcedure ? boxProcedure(text, caption, flags) : 0;
}

// A window handle is a void* in both forms of shell.h.
LRESULT SendMessageA(void* window, UINT message, WPARAM wParam, LPARAM lParam) {
  return windowProcedure ? windowProcedure(window, message, wParam, lParam) : 0;
}
