#include "platform/win32/user.h"

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  return Application->MessageBox(text, caption, flags);
}
