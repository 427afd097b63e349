// What a form's window tells the window manager about itself.
#pragma once

class Fl_Window;
class TForm;

// The window class (WM_CLASS) of the program's windows: the first word of
// the application title ("Tarnwell"), or "setup" without one. Set before the
// window is first shown.
void fltkSetWindowClass(Fl_Window& window);
// The functions and decorations of the form's BorderStyle and BorderIcons
// as Motif window manager hints: a fixed border offers no resizing, and only
// the boxes in BorderIcons show (FLTK's own hints keep the minimise box).
// Call after every show and every size range change, which send FLTK's.
void fltkSetBorderHints(Fl_Window& window, const TForm& form);
