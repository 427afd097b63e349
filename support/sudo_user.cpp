#include "support/sudo_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

bool sudoInvokingUser(uid_t* uid, gid_t* gid) {
  if (geteuid() != 0) return false;
  const char* u = std::getenv("SUDO_UID");
  const char* g = std::getenv("SUDO_GID");
  if (!u || !g || !*u || !*g) return false;
  char* end = nullptr;
  const unsigned long uidValue = std::strtoul(u, &end, 10);
  if (*end) return false;
  const unsigned long gidValue = std::strtoul(g, &end, 10);
  if (*end || uidValue == 0) return false;
  *uid = static_cast<uid_t>(uidValue);
  *gid = static_cast<gid_t>(gidValue);
  return true;
}

void giveToSudoUser(int folder, int made) {
  uid_t uid;
  gid_t gid;
  struct stat info;
  if (sudoInvokingUser(&uid, &gid) && fstat(folder, &info) == 0 && info.st_uid == uid) {
    if (fchown(made, uid, gid) != 0) {
      // It stays root's.
    }
  }
}
