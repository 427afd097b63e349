#include "platform/vcl/win32/win32_savedialog.h"

#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

namespace {
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], length);
  return out;
}

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return "";
  std::string out(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], length, nullptr, nullptr);
  out.resize(length - 1);  // without the closing NUL
  return out;
}

// "Disk images (*.img, *.ima)\0*.img;*.ima\0All files (*.*)\0*.*\0\0".
std::wstring filterOf(const TSaveDialogRequest& request) {
  std::wstring filter;
  if (!request.patterns.empty()) {
    std::string patterns;
    for (const std::string& pattern : request.patterns) patterns += (patterns.empty() ? "" : ";") + pattern;
    filter += wide(request.filterName) + L'\0' + wide(patterns) + L'\0';
  }
  filter += std::wstring(L"All files (*.*)") + L'\0' + L"*.*" + L'\0';
  return filter + L'\0';
}
}  // namespace

TSaveDialogAnswer win32SaveDialog(const TSaveDialogRequest& request) {
  // Room for the longest path the dialog gives.
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring start = wide(request.fileName);
  for (wchar_t& c : start)
    if (c == L'/') c = L'\\';
  start.copy(file.data(), std::min(start.size(), file.size() - 1));
  const std::wstring filter = filterOf(request), title = wide(request.title),
                     extension = wide(request.defaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetActiveWindow();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The system asks before an existing file is replaced; the program's
  // current folder stays where it was.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetSaveFileNameW(&dialog)) return {};
  return {true, utf8(file.data()), true};
}
