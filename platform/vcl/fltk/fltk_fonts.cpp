#include "platform/vcl/fltk/fltk_fonts.h"

#include <FL/Fl.H>

namespace {
// FLTK's Xft font names carry the style in their first character:
// ' ' regular, 'B' bold, 'I' italic, 'P' bold italic.
constexpr const char* kFaces[4] = {" Liberation Sans", "BLiberation Sans", "ILiberation Sans", "PLiberation Sans"};

Fl_Font baseFont() {
  static const Fl_Font base = [] {
    for (int i = 0; i < 4; ++i) Fl::set_font(static_cast<Fl_Font>(FL_FREE_FONT + i), kFaces[i]);
    return static_cast<Fl_Font>(FL_FREE_FONT);
  }();
  return base;
}
}  // namespace

Fl_Font fltkFont(const TFont& font) {
  const int style = ((font.Style & fsBold) ? 1 : 0) + ((font.Style & fsItalic) ? 2 : 0);
  return static_cast<Fl_Font>(baseFont() + style);
}

Fl_Color fltkColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return fl_rgb_color(static_cast<uchar>(GetRValue(rgb)), static_cast<uchar>(GetGValue(rgb)),
                      static_cast<uchar>(GetBValue(rgb)));
}
