#include "platform/linux/device_grant.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/syscalls.h"

namespace {
DeviceGranter g_granter;

// Root that may not open a device has a reason the system will not lift.
bool mayAsk(const struct stat& info) { return S_ISBLK(info.st_mode) && geteuid() != 0 && g_granter.open; }

std::string deviceNumber(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }
}  // namespace

DeviceGranter linux_setdevicegranter(const DeviceGranter& granter) { return std::exchange(g_granter, granter); }

bool linux_devicegrantable(const struct stat& info) {
  return mayAsk(info) && g_granter.knows && g_granter.knows(info.st_rdev);
}

int linux_grantdevice(CheckedDrive& target, bool write, int error, std::string* words) {
  if ((error != EACCES && error != EPERM) || !mayAsk(target.info)) return error;
  const DeviceGrant grant = g_granter.open(target.info.st_rdev, write, target.path);
  if (!grant.asked) return error;
  if (grant.fd < 0) {
    if (words) *words = grant.words;
    return grant.error ? grant.error : EACCES;
  }
  struct stat given = {};
  if (linux_syscalls().fstat(grant.fd, &given) != 0 || !S_ISBLK(given.st_mode) ||
      given.st_rdev != target.info.st_rdev) {
    linux_syscalls().close(grant.fd);
    if (words)
      *words = "the system opened another device than " + target.path + " (" + deviceNumber(target.info.st_rdev) + ")";
    return EBUSY;
  }
  if (target.grantedFd >= 0) linux_syscalls().close(target.grantedFd);
  target.grantedFd = grant.fd;
  return 0;
}
