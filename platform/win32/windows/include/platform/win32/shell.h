// Windows: the shell call passes through to the system's ShellExecuteA; the
// progress bar's colour message goes to the window framework's control, which
// hands it on to its native window. <shellapi.h> needs all of <windows.h>,
// whose macros must stay out of files that include the window framework, so
// the system call is reached through win32_shellexecute.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/windows/shell_call.h"

#ifndef SW_SHOWMAXIMIZED
constexpr int SW_SHOWMAXIMIZED = 3;
#endif

// Sends a message to the window framework's control behind a window handle
// (TControl::Handle) and returns its answer; 0 for a handle that names no
// live control.
LRESULT SendMessageA(void* window, UINT message, WPARAM wParam, LPARAM lParam);

// The system's ShellExecuteA, unchanged.
inline HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  return win32_shellexecute(owner, verb, file, parameters, directory, show);
}
