// The one place where the Linux error numbers of the layer below become the
// Windows error codes that callers of the kernel stand-in see, and where a
// failure gets the words a user is told (win32_lastcause, lastcause.h). The
// errno's own words come from the drive layer (platform/linux/errno_text.h).
#pragma once

#include <string>

#include "platform/win32/types.h"

// errno value -> GetLastError() code; 0 gives ERROR_SUCCESS.
DWORD win32_errorfromerrno(int error);

// Words for a GetLastError() code when nothing more is known of the failure:
// "the drive is not ready".
std::string win32_errortext(DWORD code);

// Records a failure of the kernel stand-in: SetLastError(code), and the words
// win32_lastcause() gives for it (empty: the code's own words).
void win32_setlastcause(DWORD code, std::string words);

// Forgets the recorded words; SetLastError calls it, so words never outlive
// the failure they were recorded for.
void win32_clearcause();
