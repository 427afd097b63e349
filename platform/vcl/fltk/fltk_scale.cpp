#include "platform/vcl/fltk/fltk_scale.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/vcl/desktop_scale.h"

namespace {
double g_scale = 1.0;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

void fltkFindScale() {
  DesktopScaleHints hints;
  hints.chosen = environment("TARNWELL_SCALE");
  hints.gdkScale = environment("GDK_SCALE");
  hints.qtScale = environment("QT_SCALE_FACTOR");
  if (fl_display) {
    if (const char* database = XResourceManagerString(fl_display)) hints.xftDpi = vclResourceValue(database, "Xft.dpi");
    hints.screenWidthPixels = DisplayWidth(fl_display, fl_screen);
    hints.screenWidthMm = DisplayWidthMM(fl_display, fl_screen);
  }
  g_scale = vclDesktopScale(hints);
}

double fltkScale() { return g_scale; }

int fltkScaled(int length) { return vclScaled(length, g_scale); }

int fltkScaledExtent(int start, int length) { return fltkScaled(start + length) - fltkScaled(start); }
