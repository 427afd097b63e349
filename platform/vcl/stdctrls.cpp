#include "platform/vcl/stdctrls.h"

void TCheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Changed();
}

void TCheckBox::UserAction() {
  SetChecked(!checked_);
  Click();
}

void TComboBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  itemIndex_ = -1;
  Changed();
}

void TComboBox::SetItemIndex(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
  if (itemIndex_ == index) return;
  itemIndex_ = index;
  Changed();
}

std::string TComboBox::Text() const { return itemIndex_ < 0 ? std::string() : items_[itemIndex_]; }

bool TComboBox::UserSelect(int index) {
  if (!TakesInput()) return false;
  vclDispatch([this, index] {
    SetItemIndex(index);
    if (OnChange) OnChange(this);
  });
  return true;
}
