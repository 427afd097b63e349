// User-interface calls of the stand-in layer.
#pragma once

#include "platform/vcl/application.h"
#include "platform/win32/types.h"

// A modal box with no owner; shown through the window framework's renderer
// (or its scripted responder in tests). Returns the button pressed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
