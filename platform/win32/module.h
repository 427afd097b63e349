// The running executable's own file.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Copies the full path of the running executable (Linux: /proc/self/exe, since
// argv[0] need not be a full path) into buffer, cut to size - 1 characters and
// terminated. Returns the length copied, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Finds the running executable's own file, from the command line when the
// program was started through the loader. The program's entry does this
// first, before anything can have moved the file; a program that does not
// (a test program) has it found on first use, from /proc/self/exe alone.
// Windows: nothing to do, the system knows the file.
void win32_findmodule(int argc, char** argv);

// The same path as a string: where the executable stood when the program
// started, even if it has been removed or replaced since.
std::string win32_modulepath();

// A path that opens the running executable's own file, whatever stands at
// win32_modulepath() by now (Linux: the kernel's link to the running file, or
// a descriptor held since start-up when the program was started through the
// loader); empty when the file was not found.
// The program reads its archive through it.
std::string win32_moduleimage();

// Why the running executable's own file was not found (no /proc, or started
// through the loader under a name that is not the running file); empty when
// it was found. Said to the user before anything else happens.
std::string win32_moduleproblem();

// Tests point the "running executable" at a file of their own (both paths
// above then give it); an empty path returns to the real one.
void win32_setmodulepath_for_testing(const std::string& path);
