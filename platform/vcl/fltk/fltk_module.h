// The one entry of the window module (tarnwell-window.so, the FLTK renderer
// built as a shared object), which setup.exe carries inside itself and loads
// only when it is to draw on an X display. Everything else the module uses
// of the framework it takes from the program that loads it.
#pragma once

#include <cstddef>

class TRenderer;

extern "C" {
// Opens the X display and makes the renderer, which the caller installs and
// deletes. Null when the display does not open; the reason is then in
// `reason` (at most `size` bytes with the closing NUL).
TRenderer* tarnwell_window_open(char* reason, std::size_t size);
}

// The entry's name, for dlsym, and its type.
constexpr const char* kWindowModuleEntry = "tarnwell_window_open";
using WindowModuleEntry = TRenderer* (*)(char* reason, std::size_t size);
