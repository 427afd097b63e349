// The things the command-line mode does: describe the drives, and write or
// verify a disk with the disk job (app/job) and no window.
#pragma once

#include <string>

// What --write and --verify act on: drive 0 (A:) or 1 (B:), or an image file
// named by its path (drive -1).
struct ScriptTarget {
  int drive = -1;
  std::string path;
};

// --list-drives: A: and B: on standard output, each with its target (an image
// file by its full path), kind and size, or why it would be refused. Returns
// 0, or 1 when standard output could not be written.
int scriptListDrives();

// --write: runs the disk job on the target with the format option as given.
// Without `yes` it only says what would be overwritten. Progress and every
// message go to standard error, each in one line (the progress one updating
// line on a terminal, a line per 10 % otherwise); no question is asked.
// SIGINT and SIGTERM ask the job to stop, as the window's stop does; a second
// one ends the program at once. Returns the exit status (commandline.h).
int scriptWrite(const ScriptTarget& target, bool format, bool yes);

// --verify: reads the target back (read-only; nothing is created) and
// compares it with the image this program carries. Returns 0 when it holds
// the image, 1 when it differs, cannot be read or the job failed.
int scriptVerify(const ScriptTarget& target);
