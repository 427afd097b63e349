// Windows: the running executable's own file, from GetModuleFileNameA.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Nothing to find at start-up: the system knows the executable's file.
void win32_findmodule(int argc, char** argv);

// The full path of the running executable; empty when the system cannot say.
std::string win32_modulepath();

// A path that opens the running executable's own file: the module path, since
// a running executable cannot be replaced or removed here.
std::string win32_moduleimage();

// Why the running executable's own file was not found; empty when it was.
std::string win32_moduleproblem();

// Tests point the "running executable" at a file of their own; an empty path
// returns to the real one.
void win32_setmodulepath_for_testing(const std::string& path);
