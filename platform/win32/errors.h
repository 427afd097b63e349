// The one place where the Linux error numbers of the layer below become the
// Windows error codes that callers of the kernel stand-in see.
#pragma once

#include "platform/win32/types.h"

// errno value -> GetLastError() code; 0 gives ERROR_SUCCESS.
DWORD win32_errorfromerrno(int error);
