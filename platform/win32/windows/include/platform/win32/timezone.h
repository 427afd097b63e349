// Windows: the system's own GetTimeZoneInformation.
#pragma once

#include <windef.h>
#include <timezoneapi.h>
