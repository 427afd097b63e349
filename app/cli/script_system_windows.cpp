// Script mode on Windows. The program is a window program: started from a
// console it has no standard output or error of its own unless the console
// sent them somewhere (a file, a pipe), so it attaches to its parent's
// console and writes there. Started without one (from Explorer, a shortcut),
// nobody would read what it says: the lines are kept in a temporary file and
// shown in one message box at the end. Ctrl-C and Ctrl-Break in the console
// stop the job after its cylinder.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "app/cli/script_system.h"

namespace {
// Where the lines end when nobody reads them; empty otherwise.
std::wstring g_boxFile;

// A handle the system gave the program for one of its standard streams:
// a console, a file or a pipe that the parent set up.
bool givenHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::string readAll(const std::wstring& file) {
  std::string text;
  FILE* in = _wfopen(file.c_str(), L"rb");
  if (!in) return text;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
  std::fclose(in);
  return text;
}
}  // namespace

struct ScriptSession::State {};

ScriptSession::ScriptSession() : state_(std::make_unique<State>()) {
  g_boxFile.clear();
  const bool output = givenHandle(STD_OUTPUT_HANDLE), error = givenHandle(STD_ERROR_HANDLE);
  if (output && error) return;  // sent somewhere already: a console, a file or a pipe
  // A window program that is already part of a console answers "access denied".
  if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
    if (!output) std::freopen("CONOUT$", "w", stdout);
    if (!error) std::freopen("CONOUT$", "w", stderr);
    // Ctrl-C may have been switched off for the processes this one came from.
    SetConsoleCtrlHandler(nullptr, FALSE);
    return;
  }
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tsd", 0, name) == 0) return;
  g_boxFile = name;
  // Appended to by both, each write at once, so the lines keep their order.
  if (!output && _wfreopen(name, L"a", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!error) _wfreopen(name, L"a", stderr);
}

ScriptSession::~ScriptSession() {
  if (g_boxFile.empty()) return;
  std::freopen("NUL", "w", stdout);
  std::freopen("NUL", "w", stderr);
  DeleteFileW(g_boxFile.c_str());
  g_boxFile.clear();
}

int ScriptSession::finish(int status) {
  if (g_boxFile.empty()) return status;
  std::fflush(stdout);
  std::fflush(stderr);
  std::string text = readAll(g_boxFile);
  std::freopen("NUL", "w", stdout);
  std::freopen("NUL", "w", stderr);
  DeleteFileW(g_boxFile.c_str());
  g_boxFile.clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) scriptShowOutcome(text, status);
  return status;
}

bool scriptErrorIsTerminal() {
  const intptr_t handle = _get_osfhandle(_fileno(stderr));
  DWORD mode = 0;
  return handle != -1 && handle != -2 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool scriptShowsProgress() { return g_boxFile.empty(); }

namespace {
// The console event of the first stop; -1 while none came.
std::atomic<long> g_stopEvent{-1};

// Runs on a thread of its own that the system starts for the event. The
// first Ctrl-C or Ctrl-Break is noted for the job's next pump; a second one
// ends the program at once, with the status of a stop. Closing the console,
// logging off and shutting down keep the system's own handling.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  long none = -1;
  if (g_stopEvent.compare_exchange_strong(none, static_cast<long>(event))) return TRUE;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  ExitProcess(130);
}
}  // namespace

struct StopRequests::State {};

StopRequests::StopRequests() : state_(std::make_unique<State>()) {
  g_stopEvent = -1;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequests::~StopRequests() { SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

bool StopRequests::caught() const { return g_stopEvent.load() != -1; }

// Ctrl-C and Ctrl-Break alike: the status a script reads for an interrupt.
int StopRequests::exitStatus() const { return 130; }
