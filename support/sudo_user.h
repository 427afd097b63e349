// Root started through sudo works in the folders of the user who ran it:
// what it makes there is given to that user (SUDO_UID, SUDO_GID), so that
// the next run as that user may use it.
#pragma once

#ifndef _WIN32
#include <sys/types.h>

// The user who ran sudo, when this process is root started through it
// (SUDO_UID and SUDO_GID set, and not root themselves); false otherwise.
bool sudoInvokingUser(uid_t* uid, gid_t* gid);

// A file or folder just made (descriptor `made`, any kind that fchown takes)
// in `folder` (a descriptor of it, O_PATH will do) goes to the user who ran
// sudo when that folder is theirs. A failure leaves it root's: nothing else
// depends on it.
void giveToSudoUser(int folder, int made);
#endif
