#include "platform/vcl/comctrls.h"

void TProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max < min ? min : max;
  SetPosition(position_);
}

void TProgressBar::SetPosition(int position) {
  if (position < min_) position = min_;
  if (position > max_) position = max_;
  if (position_ == position) return;
  position_ = position;
  Changed();
}

std::intptr_t TProgressBar::Perform(unsigned message, std::uintptr_t, std::intptr_t lParam) {
  if (message != PBM_SETBARCOLOR) return 0;
  const TColor previous = barColor_;
  barColor_ = static_cast<TColor>(lParam);
  Changed();
  return static_cast<std::intptr_t>(previous);
}
