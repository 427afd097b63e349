// Shell and window-message calls of the stand-in layer.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/win32/types.h"

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr int SW_SHOWMAXIMIZED = 3;

// Sends a message to the control behind a window handle and returns its
// answer; 0 for a handle that names no live control. The controls know the
// one message the program sends: the progress bar's colour (0x0409).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Performs a verb on a file or address. "open" (or no verb) hands the file
// to the desktop's default handler, xdg-open, started directly (never through
// a shell, so the address is one argument whatever it holds); it runs on its
// own and is reaped when it ends, so a browser that stays open does not hold
// up the caller. The show command is left to the handler. Returns a value
// above 32 when the handler was started, otherwise an error value (2: no file,
// 31: the handler cannot be started, 5: any other verb).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// Tests name the handler program instead of xdg-open; empty for the default.
void win32_setopenhandler_for_testing(const char* program);

// Starts the desktop's opener (xdg-open, or the handler a test named) for a
// file or address: directly, never through a shell, so the address is one
// argument whatever it holds. -1 when it cannot be started, or when the
// address would read as an option. The caller reaps it through
// win32_openerstate. ShellExecuteA and the renderers that open addresses in
// their own way all start the opener here.
pid_t win32_startopener(const char* file);

enum class OpenerState { kRunning, kOpened, kFailed };
// How a started opener is doing; with wait, after it ended. It opened the
// address when it exited with status 0. Once the answer is kOpened or
// kFailed the process is reaped.
OpenerState win32_openerstate(pid_t opener, bool wait);

// A front end that draws in the program's own terminal takes "open" over
// (the handler must not write into its screen, and may need the terminal):
// the hook gets the file or address once it passed the checks above and
// returns true when it took care of it. Null removes it.
using ShellOpenHook = bool (*)(const char* file);
void win32_setopenhook(ShellOpenHook hook);
