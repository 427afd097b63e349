// Loads the window renderer that the program carries inside itself (the
// FLTK renderer, built as a shared object and embedded at link time): the
// bytes go to an anonymous memory file, which is loaded through
// /proc/self/fd. Only a program that is to draw on X loads it, so the
// program itself needs no X, font or FLTK library.
#pragma once

#include <memory>
#include <string>

class TRenderer;

struct WindowLoad {
  std::unique_ptr<TRenderer> renderer;  // null when there is no window
  std::string reason;                   // why not, for the user
};

// Loads the module (once) and opens the X display that DISPLAY names.
WindowLoad loadWindowRenderer();
