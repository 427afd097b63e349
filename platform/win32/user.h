// User-interface calls of the stand-in layer. The window framework above
// answers them: when it starts it registers its message box and its
// controls' window procedure here (platform/vcl/application.cpp), so that
// this layer needs nothing of it.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// A modal box with no owner, shown by the registered box procedure (the
// framework's renderer, or its scripted responder in tests). Returns the
// button pressed; 0, as the system's call does when it fails, while no
// procedure is registered.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

using BoxProcedure = int (*)(LPCSTR text, LPCSTR caption, UINT flags);
// Null removes it.
void win32_setboxprocedure(BoxProcedure procedure);

// SendMessageA (declared with the shell calls, platform/win32/shell.h) hands
// the message to this procedure, which answers for the window the handle
// names; 0 while none is registered.
using WindowProcedure = std::intptr_t (*)(void* window, UINT message, std::uintptr_t wParam, std::intptr_t lParam);
// Null removes it.
void win32_setwindowprocedure(WindowProcedure procedure);
