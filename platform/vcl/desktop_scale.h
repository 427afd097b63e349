// The desktop's scale: how many of the screen's pixels stand for one pixel
// of a form laid out for a 96 dpi screen. Found the way the desktop's own
// toolkits find it, so the wizard is as large as every other window.
#pragma once

#include <string>

struct DesktopScaleHints {
  std::string chosen;    // TARNWELL_SCALE: the user's choice, above all else
  std::string xftDpi;    // Xft.dpi of the X resource database
  std::string gdkScale;  // GDK_SCALE
  std::string qtScale;   // QT_SCALE_FACTOR
  int screenWidthPixels = 0;
  int screenWidthMm = 0;  // as the display reports it; 0 when unknown
};

constexpr double kMinDesktopScale = 1.0;
constexpr double kMaxDesktopScale = 4.0;

// The first hint that reads as a scale, in the order of the fields above;
// the screen's physical size counts only when it is plainly high-density.
// Rounded to steps of 0.25, never below 1 nor above 4.
double vclDesktopScale(const DesktopScaleHints& hints);

// The value of one entry ("Xft.dpi") of an X resource database in its text
// form ("Xft.dpi:\t192\n..."); empty when it has none.
std::string vclResourceValue(const std::string& database, const std::string& name);

// A length of the 96 dpi layout at the given scale, rounded.
int vclScaled(int length, double scale);
