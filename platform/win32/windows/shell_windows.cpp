#include <windows.h>
#include <shellapi.h>

#include "platform/win32/windows/shell_call.h"

HINSTANCE win32_shellexecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  return ShellExecuteA(owner, verb, file, parameters, directory, show);
}
