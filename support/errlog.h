// Where the error reporter's entries go, and how the file is opened.
//
// The log lies beside the executable. It is opened without following a
// symbolic link, without blocking (a FIFO planted there is refused) and is
// used only when it is a plain file of this user (or, run through sudo, of
// the user who ran sudo); a missing one is made new (0644). Where that fails,
// the entries go to $XDG_STATE_HOME/tarnwell/ (default ~/.local/state), in
// folders made 0700. Run as root through sudo, a log or folder made in a
// folder of the invoking user (SUDO_UID, SUDO_GID) is given to that user.
#pragma once

#include <string>

struct ErrLogPlace {
  std::string path;     // where the entry was written; empty when nowhere
  bool beside = false;  // beside the executable, where the log belongs
  std::string failure;  // why it is not beside the executable (or nowhere); empty when it is
};

// Appends text (whole lines ending in "\n") to the log of that name beside
// the executable.
ErrLogPlace err_appendlog(const std::string& logPath, const std::string& text);
