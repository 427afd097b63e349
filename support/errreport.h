// The error reporter: the one way a module reports a failure. Each report
// appends two dated lines to the log beside the executable (its name with
// ".err" in place of ".exe") and shows a modal "Error" box with a running count.
#pragma once

#include <cstdint>

// Reports made by this program run so far; never reset.
extern std::uint32_t err_count;

// module: the failing operation's name; line: its fixed number; message: the
// text of its status. Always returns true.
bool err_report(const char* module, long line, const char* message);

// The log path for an executable path: the last four characters replaced by
// ".err" when they are a dot and a three-character extension, otherwise
// ".err" appended to the whole name. A path that does not fit into size
// characters with its terminator gives false and the empty string: a cut path
// could name some other file.
bool err_logpath(const char* executable, char* out, unsigned long size);
