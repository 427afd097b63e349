// Files this program made that must not outlive it when it ends before it
// could clean up (a second stop signal, a fatal signal): a named temporary
// copy of an archive, a blank image file the job created and has not yet
// written to. Each is named here while it stands, and named no more once it
// is whole or gone. leftovers_removeall() is safe in a signal handler: it
// removes each file only while its name still stands for the very file
// that was named.
#pragma once

// Names the file at path (just made by this program). False when the table
// is full or the file cannot be found: it is then simply not removed.
bool leftovers_add(const char* path);
// The file at path is whole, or gone: it stays as it is.
void leftovers_drop(const char* path);
// Removes every named file. Async-signal-safe.
void leftovers_removeall();
