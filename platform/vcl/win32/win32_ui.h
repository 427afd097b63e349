// Native Win32 windows and controls for the framework's Windows renderer.
// This header includes neither <windows.h> nor the framework's headers: the
// system's macros (MessageBox, MB_OK, IDOK, GetRValue, ...) stay in
// win32_ui.cpp, the framework's names in the peers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win32ui {

using Window = void*;  // an HWND

enum class Kind { kForm, kPanel, kLabel, kButton, kCheckBox, kComboBox, kProgressBar, kImage };
enum class Edge { kNone, kLowered, kRaised };

enum class Key { kEnter, kEscape };

// What the user did to a window; set by its owner after creation.
struct Events {
  std::function<void()> click;            // button, check box, label, Space
  std::function<void(int index)> select;  // drop-down list
  std::function<void()> close;            // the form's close box (or Alt+F4)
  // Enter or Escape on a form, which the owner acts on; it returns the
  // drop-down list to open, or null.
  std::function<Window(Key key)> key;
  // The control has the keyboard focus (told before a key reaches the form,
  // as the dialog code moves the focus on its own).
  std::function<void()> focused;
};

// Colours are 0x00BBGGRR.
struct Look {
  std::string fontName;
  int fontHeight = 11;  // character height in pixels
  bool bold = false, underline = false;
  std::uint32_t textColor = 0, backColor = 0xFFFFFF;
  Edge edge = Edge::kNone;  // panels only
  bool handCursor = false;
};

// A top-level window with a fixed client area of width x height, a single
// border and a system menu only; centred on the screen when centre is set.
Window createForm(int width, int height, bool centre, Events* events);
// A child control of parent at x, y (in the parent's client area).
Window createControl(Kind kind, Window parent, int x, int y, int width, int height, Events* events);
void destroy(Window window);

void setBounds(Window window, int x, int y, int width, int height);
void setVisible(Window window, bool visible);
void setEnabled(Window window, bool enabled);
void setText(Window window, const std::string& text);
void setLook(Window window, const Look& look);
void setChecked(Window window, bool checked);
void setItems(Window window, const std::vector<std::string>& items);
void setSelection(Window window, int index);
void setProgress(Window window, int min, int max, int position);
void setBarColor(Window window, std::uint32_t color);  // PBM_SETBARCOLOR
// Shows a picture of width x height pixels, row by row, 0x00RRGGBB.
void setPicture(Window window, int width, int height, const std::vector<std::uint32_t>& pixels);
// The form's icon; transparent marks the pixels that show what lies behind.
void setIcon(Window form, int width, int height, const std::vector<std::uint32_t>& pixels,
             const std::vector<bool>& transparent);
void focus(Window window);
bool shown(Window form);
void show(Window form);

// Handles the pending input and returns.
void pump();
// Handles input, waiting for it, while keepRunning() is true.
void run(const std::function<bool()>& keepRunning);
// The system's modal message box, with no owner; returns the button pressed.
// Unless escapeAnswers, Escape does nothing in it.
int messageBox(const std::string& text, const std::string& caption, unsigned flags, bool escapeAnswers);

}  // namespace win32ui
