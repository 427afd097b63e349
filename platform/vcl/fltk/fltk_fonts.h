// The framework's fonts and colours in FLTK terms.
#pragma once

#include <FL/Enumerations.H>

#include "platform/vcl/graphics.h"

// "MS Sans Serif" and "Tahoma" (and any other name) map to an installed sans
// font of the same metrics class, Liberation Sans; fontconfig falls back to
// the default sans font when it is missing. Height is in pixels, as FLTK's
// font size is.
Fl_Font fltkFont(const TFont& font);
Fl_Color fltkColor(TColor color);
