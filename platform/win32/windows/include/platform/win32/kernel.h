// Windows: the real kernel calls and device controls (the volume device
// "\\.\A:", its lock and the track format), plus the project's own request
// blocks. Includes <windows.h>: only the floppy code, which sees nothing of
// the window framework, includes this header.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include "platform/win32/disk_requests.h"
