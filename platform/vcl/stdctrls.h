// Standard controls: label, push button, check box, drop-down list.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/controls.h"

class TLabel : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
  bool TabStop() const override { return true; }
  // Enter presses the default button when no control has the focus; Escape
  // presses the cancel button (platform/vcl/keyboard.h).
  bool Default = false;
  bool Cancel = false;
};

class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
  bool TabStop() const override { return true; }
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);

 protected:
  // A user's click toggles the box, then fires OnClick.
  void UserAction() override;

 private:
  bool checked_ = false;
};

// A drop-down list that cannot be typed into: its text is the selected item.
class TComboBox : public TControl {
 public:
  using TControl::TControl;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }
  bool TabStop() const override { return true; }

  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);
  // -1 for no selection; any value out of range selects nothing.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  // The selected item, or "" when none is selected.
  std::string Text() const;

  TNotifyEvent OnChange;
  // A user's choice from the list: selects it and fires OnChange. Returns
  // whether the list took input.
  bool UserSelect(int index);

 private:
  std::vector<std::string> items_;
  int itemIndex_ = -1;
};
