#include "platform/vcl/desktop_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kLayoutDpi = 96.0;        // the dpi the forms are laid out for
constexpr double kScaleStep = 0.25;        // the steps the desktops offer
constexpr double kHighDensityDpi = 144.0;  // below this a reported size is no reason to scale
constexpr double kMmPerInch = 25.4;

// A positive number that is the whole of the text (spaces around it aside);
// 0 otherwise.
double number(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  return (*end == '\0' && std::isfinite(value) && value > 0) ? value : 0;
}

double rounded(double scale) {
  const double steps = std::round(scale / kScaleStep) * kScaleStep;
  return std::clamp(steps, kMinDesktopScale, kMaxDesktopScale);
}
}  // namespace

double vclDesktopScale(const DesktopScaleHints& hints) {
  if (double chosen = number(hints.chosen)) return rounded(chosen);
  if (double dpi = number(hints.xftDpi)) return rounded(dpi / kLayoutDpi);
  if (double gdk = number(hints.gdkScale)) return rounded(gdk);
  if (double qt = number(hints.qtScale)) return rounded(qt);
  if (hints.screenWidthPixels > 0 && hints.screenWidthMm > 0) {
    const double dpi = hints.screenWidthPixels * kMmPerInch / hints.screenWidthMm;
    if (dpi >= kHighDensityDpi) return rounded(dpi / kLayoutDpi);
  }
  return kMinDesktopScale;
}

std::string vclResourceValue(const std::string& database, const std::string& name) {
  size_t line = 0;
  while (line < database.size()) {
    size_t end = database.find('\n', line);
    if (end == std::string::npos) end = database.size();
    const std::string entry = database.substr(line, end - line);
    line = end + 1;
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    std::string key = entry.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != name) continue;
    size_t from = colon + 1;
    while (from < entry.size() && (entry[from] == ' ' || entry[from] == '\t')) ++from;
    return entry.substr(from);
  }
  return {};
}

int vclScaled(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }
