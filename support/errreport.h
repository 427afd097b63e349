// The error reporter: the one way a module reports a failure. Each report
// appends two dated lines to the log beside the executable (its name with
// ".err" in place of ".exe") and shows a modal "Error" box with a running count.
#pragma once

#include <cstdint>
#include <string>

// Reports made by this program run so far; never reset.
extern std::uint32_t err_count;

// module: the failing operation's name; line: its fixed number; message: the
// text of its status. Always returns true.
bool err_report(const char* module, long line, const char* message);

// Where the boxes of one component's reports go when not to the box hook: a
// caller that decides afterwards whether they are shown (show is called with
// context, the box's text and its caption). The log entry and the count are
// the same either way.
struct ReportBoxes {
  void (*show)(void* context, const char* text, const char* caption) = nullptr;
  void* context = nullptr;
};
// As above; the box goes to boxes when given, to the box hook when null.
bool err_report(const char* module, long line, const char* message, const ReportBoxes* boxes);

// For what was given up without failing (nothing for the user to do): the
// same two lines in the log, marked "Note", without a box or a count.
void err_note(const char* module, long line, const char* message);

// Where the last report's entry went: the log beside the executable, or the
// one in the user's state folder when that could not be written; empty when
// no entry was written.
std::string err_lastlogpath();

// The log path for an executable path: the last four characters replaced by
// ".err" when they are a dot and a three-character extension, otherwise
// ".err" appended to the whole name. A path that does not fit into size
// characters with its terminator gives false and the empty string: a cut path
// could name some other file.
bool err_logpath(const char* executable, char* out, unsigned long size);
