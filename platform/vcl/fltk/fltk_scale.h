// The desktop's scale in the FLTK window: every length of a form (laid out
// for 96 dpi) goes through fltkScaled on its way to a widget.
#pragma once

// Reads the desktop's scale from the open display and the environment
// (platform/vcl/desktop_scale.h says in which order); until then it is 1.
void fltkFindScale();
double fltkScale();
int fltkScaled(int length);
// The extent of [start, start + length) scaled: its scaled end less its
// scaled start, so that neighbours meet without a gap or an overlap.
int fltkScaledExtent(int start, int length);
