// The two things the command-line mode does: describe the drives, and run
// the disk job on one of them without a window.
#pragma once

// --list-drives: A: and B: on standard output, each with its target, kind
// and size, or why it would be refused. Returns 0.
int scriptListDrives();

// --write: runs the wizard's disk job on drive 0 (A:) or 1 (B:) with the
// format option as given. Without `yes` it only says what would be
// overwritten. Progress and every message box's text go to standard error
// (one updating line on a terminal, a line per 10 % otherwise); no question
// is asked. SIGINT and SIGTERM ask the job to stop, as the window's stop
// does. Returns the exit status (see commandline.h).
int scriptWrite(int drive, bool format, bool yes);
