#include "platform/vcl/fltk/fltk_windowhints.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cctype>
#include <string>

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"

namespace {
// _MOTIF_WM_HINTS, as window managers read it (Xm/MwmUtil.h).
enum : unsigned long {
  kHintFunctions = 1,
  kHintDecorations = 2,
  kFuncResize = 2,
  kFuncMove = 4,
  kFuncMinimize = 8,
  kFuncMaximize = 16,
  kFuncClose = 32,
  kDecorBorder = 2,
  kDecorResizeHandle = 4,
  kDecorTitle = 8,
  kDecorMenu = 16,
  kDecorMinimize = 32,
  kDecorMaximize = 64,
};
}  // namespace

void fltkSetWindowClass(Fl_Window& window) {
  // FLTK keeps the pointer on some versions, so the text lives on.
  static std::string name;
  name.clear();
  for (char c : Application->Title) {
    if (!std::isalnum(static_cast<unsigned char>(c))) break;
    name += c;
  }
  if (name.empty()) name = "setup";
  window.xclass(name.c_str());
}

void fltkSetBorderHints(Fl_Window& window, const TForm& form) {
  if (!window.shown() || !fl_display) return;
  const bool sizeable = form.BorderStyle == bsSizeable;
  unsigned long functions = kFuncMove, decorations = kDecorBorder | kDecorTitle;
  if (sizeable) {
    functions |= kFuncResize;
    decorations |= kDecorResizeHandle;
  }
  if (form.BorderIcons & biSystemMenu) {
    functions |= kFuncClose;
    decorations |= kDecorMenu;
    if (form.BorderIcons & biMinimize) {
      functions |= kFuncMinimize;
      decorations |= kDecorMinimize;
    }
    if (form.BorderIcons & biMaximize) {
      functions |= kFuncMaximize;
      decorations |= kDecorMaximize;
    }
  }
  long hints[5] = {static_cast<long>(kHintFunctions | kHintDecorations), static_cast<long>(functions),
                   static_cast<long>(decorations), 0, 0};
  const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, fl_xid(&window), atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                  5);
}
