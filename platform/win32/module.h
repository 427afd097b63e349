// The running executable's own file.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Copies the full path of the running executable (Linux: /proc/self/exe, since
// argv[0] need not be a full path) into buffer, cut to size - 1 characters and
// terminated. Returns the length copied, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The same path as a string.
std::string win32_modulepath();

// Tests point the "running executable" at a file of their own; an empty path
// returns to the real one.
void win32_setmodulepath_for_testing(const std::string& path);
