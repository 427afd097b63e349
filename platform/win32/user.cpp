#include "platform/win32/user.h"

#include "platform/win32/shell.h"

namespace {
BoxProcedure g_boxProcedure = nullptr;
WindowProcedure g_windowProcedure = nullptr;
}  // namespace

void win32_setboxprocedure(BoxProcedure procedure) { g_boxProcedure = procedure; }

void win32_setwindowprocedure(WindowProcedure procedure) { g_windowProcedure = procedure; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  return g_boxProcedure ? g_boxProcedure(text, caption, flags) : 0;
}

// A window handle is a void* in both forms of shell.h.
LRESULT SendMessageA(void* window, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_windowProcedure ? g_windowProcedure(window, message, wParam, lParam) : 0;
}
