// Panels and pictures.
#pragma once

#include "platform/vcl/controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A rectangle that holds other controls; its outer bevel draws a one-pixel
// frame (lowered or raised) or none.
class TPanel : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
  TBevelCut BevelOuter() const { return bevel_; }
  void SetBevelOuter(TBevelCut bevel);

 private:
  TBevelCut bevel_ = bvRaised;
};

// A picture; with AutoSize the control takes the picture's size.
class TImage : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
  bool AutoSize = false;
  const TPicture& Picture() const { return picture_; }
  void SetPicture(const TPicture& picture);

 private:
  TPicture picture_;
};
