// Windows: the system's own basic types. Only <windef.h> and the handle
// declarations come in here, not <windows.h>: this header reaches files that
// also include the window framework, whose names (MessageBox, MB_OK, IDOK,
// GetRValue, ...) <windows.h> would turn into macros.
#pragma once

#include <windef.h>
#include <handleapi.h>
