#include "support/errreport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "support/errlog.h"
#include "support/hooks.h"

std::uint32_t err_count = 0;

namespace {
std::string g_lastLogPath;

constexpr size_t kMessageSize = 1024;  // 1,023 characters and the terminator
constexpr size_t kTextSize = 1600;

const char* const kBoxLines[4] = {
    "An application error has occurred.  PLEASE WRITE DOWN the bottom 3 lines",
    "of information and call a support technician to diagnose the issue.",
    "IT IS POSSIBLE that this error will be followed by more errors.",
    "Click the OK button to continue.",
};

// Copies at most kMessageSize - 1 characters; control characters and codes
// above 128 become '.', so the log stays one line per field.
void cleanMessage(const char* message, char* out) {
  size_t n = 0;
  for (; message && message[n] && n < kMessageSize - 1; ++n) {
    const unsigned char c = static_cast<unsigned char>(message[n]);
    out[n] = (c < 32 || c > 128) ? '.' : static_cast<char>(c);
  }
  out[n] = '\0';
}

bool hasFourCharacterExtension(const char* path, size_t length) {
  if (length < 5) return false;
  const char* ext = path + length - 4;
  if (ext[0] != '.') return false;
  for (int i = 1; i < 4; ++i)
    if (ext[i] == '/' || ext[i] == '.') return false;
  return ext[-1] != '/';  // ".exe" alone is a hidden name, not an extension
}
}  // namespace

bool err_logpath(const char* executable, char* out, unsigned long size) {
  if (size == 0) return false;
  out[0] = '\0';
  size_t length = std::strlen(executable);
  if (hasFourCharacterExtension(executable, length)) length -= 4;
  if (length + sizeof ".err" > size) return false;
  std::memcpy(out, executable, length);
  std::memcpy(out + length, ".err", sizeof ".err");
  return true;
}

namespace {
// Appends one entry of two dated lines to the log beside the executable:
// "Error" for a report, "Note" for what was given up without a failure.
ErrLogPlace writeLogEntry(const char* kind, const char* cleaned, long line, const char* module,
                          const std::string& executable) {
  ErrLogPlace logged;
  char text[kTextSize];
  if (!executable.empty() && err_logpath(executable.c_str(), text, sizeof text)) {
    const std::string logPath = text;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Both lines in one write: two programs logging at once do not interleave them.
    std::string entry(kMessageSize + 64, '\0');
    const int length = std::snprintf(
        &entry[0], entry.size(), "%2.2d.%2.2d.%4.4d %2.2d:%2.2d:%2.2d:  %s :  %s at line %ld.\n", local.tm_mon + 1,
        local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, kind, cleaned, line);
    entry.resize(length > 0 ? std::min(static_cast<std::size_t>(length), entry.size() - 1) : 0);
    entry += std::string("                      Module:  ") + module + "\n";
    logged = err_appendlog(logPath, entry, executable);
  } else if (!executable.empty()) {
    logged.failure = "the program's path is too long to name a log after it";
  }
  return logged;
}
}  // namespace

void err_note(const char* module, long line, const char* message) {
  char cleaned[kMessageSize];
  cleanMessage(message, cleaned);
  writeLogEntry("Note ", cleaned, line, module ? module : "", supportModulePath());
}

bool err_report(const char* module, long line, const char* message) {
  return err_report(module, line, message, nullptr);
}

bool err_report(const char* module, long line, const char* message, const ReportBoxes* boxes) {
  ++err_count;
  if (!module) module = "";

  char cleaned[kMessageSize];
  cleanMessage(message, cleaned);

  char text[kTextSize];
  const std::string executable = supportModulePath();
  const ErrLogPlace logged = writeLogEntry("Error", cleaned, line, module, executable);
  g_lastLogPath = logged.path;

  // Where the log is, when it is not beside the program as usual: after the
  // blank line below the box's own words, so that the bottom 3 lines the
  // box asks to write down stay the error, the module and the count.
  std::string where;
  if (!executable.empty() && !logged.beside)
    where = "Log   :\t" + (logged.path.empty() ? "not written (" + logged.failure + ")" : logged.path) + "\n";
  std::snprintf(text, sizeof text, "%s\n%s\n%s\n%s\n\n%sError:\t%s at line %ld.\nModule:\t%s\nCount :\t%lu\n",
                kBoxLines[0], kBoxLines[1], kBoxLines[2], kBoxLines[3], where.c_str(), cleaned, line, module,
                static_cast<unsigned long>(err_count));
  if (boxes && boxes->show)
    boxes->show(boxes->context, text, "Error");
  else
    supportShowOkBox(text, "Error");
  return true;
}

std::string err_lastlogpath() { return g_lastLogPath; }
