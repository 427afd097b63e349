// The one system shell call of the program, declared for the file that
// defines it (which includes <shellapi.h> and so cannot include shell.h).
#pragma once

#include <windef.h>

HINSTANCE win32_shellexecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
