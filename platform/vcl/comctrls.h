// The progress bar.
#pragma once

#include "platform/vcl/controls.h"

// Window messages a progress bar knows.
constexpr unsigned PBM_SETBARCOLOR = 0x0409;  // WM_USER + 9; lParam: COLORREF
constexpr TColor CLR_DEFAULT = 0xFF000000;

class TProgressBar : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position() const { return position_; }
  // Kept inside Min..Max.
  void SetPosition(int position);
  // CLR_DEFAULT paints the system's highlight colour.
  TColor BarColor() const { return barColor_; }

  // PBM_SETBARCOLOR sets the bar colour and returns the previous one.
  std::intptr_t Perform(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  int min_ = 0, max_ = 100, position_ = 0;
  TColor barColor_ = CLR_DEFAULT;
};
