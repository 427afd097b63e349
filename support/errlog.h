// Where the error reporter's entries go, and how the file is opened.
//
// The log lies beside the executable. It is opened without following a
// symbolic link, without blocking (a FIFO planted there is refused) and is
// used only when it is a plain file of this user (or, run through sudo, of
// the user who ran sudo); a missing one is made new (0644) by the program's
// owner or root. Where that fails,
// the entries go to $XDG_STATE_HOME/tarnwell/ (default ~/.local/state), in
// folders made 0700; run as root, no link below the home is followed there
// and every folder must be root's or the invoking user's. Run as root through
// sudo, a log or folder made in a folder of the invoking user (SUDO_UID,
// SUDO_GID) is given to that user.
#pragma once

#include <string>

struct ErrLogPlace {
  std::string path;     // where the entry was written; empty when nowhere
  bool beside = false;  // beside the executable, where the log belongs
  std::string failure;  // why it is not beside the executable (or nowhere); empty when it is
};

// Appends text (whole lines ending in "\n") to the log of that name beside
// the executable (program). Only the program's owner (or root) makes a new
// log there: another user's entries go to their own state folder, so that
// the owner's log never becomes a file the owner cannot append to.
ErrLogPlace err_appendlog(const std::string& logPath, const std::string& text, const std::string& program);
