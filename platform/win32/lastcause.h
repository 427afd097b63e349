// The words of the last failure of a kernel call on this thread, for a user:
// "no space left on device (/home/ann/floppy.img)", or the drive check's
// refusal ("no permission to write /dev/sdb (it belongs to group disk): ...").
// Empty when GetLastError() is ERROR_SUCCESS. On Windows these are the
// system's own words for GetLastError().
//
// Callers put it after their own sentence; it has no full stop of its own.
#pragma once

#include <string>

std::string win32_lastcause();
