// A block device that the user may not open is asked of the system instead
// (udisks2, which lets polkit ask the user; the program installs that). What
// comes back is checked as a descriptor we opened ourselves would be: a block
// device with the checked device number; the size and the kind follow in
// Medium::open through CheckedDrive::reopen, which then copies it.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/linux/drive_check.h"

struct DeviceGrant {
  int fd = -1;         // the device, opened for us; -1 when not given
  bool asked = false;  // false: nobody could be asked, the plain refusal stands
  int error = 0;       // errno of a refusal or failure
  std::string words;   // the refusal for the user ("permission was not given")
};

struct DeviceGranter {
  // Whether the system could be asked for this device (asks the user nothing).
  bool (*knows)(dev_t device) = nullptr;
  // Asks for it: the user may be asked meanwhile.
  DeviceGrant (*open)(dev_t device, bool write, const std::string& path) = nullptr;
};

// Installs the granter (a default one: none) and returns the one installed before.
DeviceGranter linux_setdevicegranter(const DeviceGranter& granter);

// Whether a block device that this process may not write can be asked of
// the system instead: the drive check then does not refuse it for that.
bool linux_devicegrantable(const struct stat& info);

// After opening the checked block device failed with error (EACCES or
// EPERM, and the program is not root): asks the granter, checks what it
// gives and keeps it in target.grantedFd. 0 when granted; else the errno to
// report, with the words for the user in *words (left alone when nobody
// could be asked).
int linux_grantdevice(CheckedDrive& target, bool write, int error, std::string* words);
