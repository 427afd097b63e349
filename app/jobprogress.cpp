#include "app/jobprogress.h"

#include <cmath>

#include "app/diskstream/diskstream.h"

namespace {
// Before the third cylinder the pace is not known well enough to say.
constexpr std::uint32_t kFirstEstimate = 2;
constexpr std::uint32_t kStep = 5;
}  // namespace

std::string jobDurationText(std::uint32_t seconds) {
  const std::uint32_t minutes = seconds / 60, rest = seconds % 60;
  if (minutes == 0) return std::to_string(rest) + " s";
  std::string text = std::to_string(minutes) + " min";
  if (rest != 0) text += " " + std::to_string(rest) + " s";
  return text;
}

std::string jobProgressText(std::uint32_t cylinder, double elapsedSeconds) {
  std::string text = "Cylinder " + std::to_string(cylinder + 1) + " of " + std::to_string(kDiskCylinders);
  if (cylinder < kFirstEstimate || cylinder >= kDiskCylinders || !(elapsedSeconds >= 0)) return text;
  const double left = elapsedSeconds / cylinder * (kDiskCylinders - cylinder);
  // Kept sane for a clock that jumped: no estimate beyond a day.
  const double capped = std::fmin(left, 24.0 * 3600);
  auto seconds = static_cast<std::uint32_t>(std::ceil(capped / kStep)) * kStep;
  if (seconds == 0) seconds = kStep;
  return text + ", about " + jobDurationText(seconds) + " left";
}
