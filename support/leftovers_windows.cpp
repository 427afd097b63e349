// Windows: a console's Ctrl-C ends the job through its own handler, and a
// file in use there cannot be removed from another thread at once, so
// nothing is named for removal.
#include "support/leftovers.h"

bool leftovers_add(const char*) { return false; }
void leftovers_drop(const char*) {}
void leftovers_removeall() {}
