// Connects support/ to what lies above it: the CRC pumps the window
// framework's messages, the error reporter shows its box with MessageBoxA
// (which the framework answers) and writes its log beside the running
// executable (win32_modulepath). On Linux the drive layer also gets udisks2
// for a device the user may not open (linux_setdevicegranter), with polkit's
// question asked by the desktop's agent while the window pumps, or by the
// text agent on the terminal. The program entry calls it first; tests
// that watch those boxes, logs or pumps call it as well.
#pragma once

void installProgramHooks();
