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
// The file the lines are kept in when nobody reads them; null otherwise.
HANDLE g_boxFile = nullptr;

// A handle the system gave the program for one of its standard streams:
// a console, a file or a pipe that the parent set up.
bool givenHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Gives the C runtime's stream (stdout on descriptor 1, stderr on 2) the
// handle. A window program's streams start without a descriptor (-2), and
// freopen refuses such a stream in some runtimes (Wine's among them), so
// the descriptor is put in place and handed to the stream directly.
bool bindStream(FILE* stream, int number, HANDLE handle, int mode) {
  const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(handle), mode);
  if (opened < 0) return false;
  const bool placed = opened == number || _dup2(opened, number) == 0;
  if (opened != number) _close(opened);
  if (!placed) return false;
  stream->_file = number;
  std::clearerr(stream);
  return true;
}

HANDLE duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

// The console's screen, for each stream the parent did not send elsewhere.
void bindConsole(bool output, bool error) {
  for (int number : {1, 2}) {
    if (number == 1 ? output : error) continue;
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) continue;
    if (!bindStream(number == 1 ? stdout : stderr, number, screen, _O_TEXT)) CloseHandle(screen);
  }
}

// Everything written to the file, read through a handle of its own.
std::string readAll(HANDLE file) {
  std::string text;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return text;
  char block[4096];
  for (DWORD n = 0; ReadFile(file, block, sizeof block, &n, nullptr) && n > 0;) text.append(block, n);
  return text;
}
}  // namespace

struct ScriptSession::State {};

ScriptSession::ScriptSession() : state_(std::make_unique<State>()) {
  g_boxFile = nullptr;
  const bool output = givenHandle(STD_OUTPUT_HANDLE), error = givenHandle(STD_ERROR_HANDLE);
  if (output && error) return;  // sent somewhere already: a console, a file or a pipe
  // A window program that is already part of a console answers "access denied".
  if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
    bindConsole(output, error);
    // Ctrl-C may have been switched off for the processes this one came from.
    SetConsoleCtrlHandler(nullptr, FALSE);
    return;
  }
  // Nobody reads: the lines go to a temporary file that the system removes
  // once the program ends, and are shown in a box at the end.
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tsd", 0, name) == 0) return;
  const HANDLE file =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  g_boxFile = file;
  // Both at the file's end, each line written at once, so they keep their order.
  for (int number : {1, 2}) {
    FILE* const stream = number == 1 ? stdout : stderr;
    if (number == 1 ? output : error) continue;
    const HANDLE copy = duplicate(file);
    if (copy && bindStream(stream, number, copy, _O_BINARY | _O_APPEND))
      std::setvbuf(stream, nullptr, _IONBF, 0);
    else if (copy)
      CloseHandle(copy);
  }
}

ScriptSession::~ScriptSession() {
  if (g_boxFile) CloseHandle(g_boxFile);
  g_boxFile = nullptr;
}

int ScriptSession::finish(int status) {
  if (!g_boxFile) return status;
  std::fflush(stdout);
  std::fflush(stderr);
  std::string text = readAll(g_boxFile);
  CloseHandle(g_boxFile);
  g_boxFile = nullptr;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) scriptShowOutcome(text, status);
  return status;
}

bool scriptErrorIsTerminal() {
  const intptr_t handle = _get_osfhandle(_fileno(stderr));
  DWORD mode = 0;
  return handle != -1 && handle != -2 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool scriptShowsProgress() { return g_boxFile == nullptr; }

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
