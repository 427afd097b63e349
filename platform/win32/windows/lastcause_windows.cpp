// Windows: the system's own words for GetLastError(), as a cause that goes
// after a sentence ("there is not enough space on the disk").
#include <windows.h>

#include <string>

#include "platform/win32/lastcause.h"

std::string win32_lastcause() {
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) return std::string();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length && text ? std::string(text, length) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  // One clause: no line break or full stop at the end, lower case at the start.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z'))
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  SetLastError(code);  // reading it changes nothing for the caller
  return words;
}
