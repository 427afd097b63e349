#include "platform/vcl/term/term_input.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "platform/vcl/forms.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/term/term_navigation.h"

namespace {
char32_t lower(char32_t ch) { return ch < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(ch))) : ch; }

// The first item after from (wrapping) that starts with key, or -1.
int itemStartingWith(const TComboBox& combo, int from, char32_t key) {
  const int count = static_cast<int>(combo.Items().size());
  for (int step = 1; step <= count; ++step) {
    const int i = ((from < 0 ? -1 : from) + step + count) % count;
    const std::u32string item = termDecode(combo.Items()[i]);
    if (!item.empty() && lower(item[0]) == lower(key)) return i;
  }
  return -1;
}
}  // namespace

TermFormInput::TermFormInput(TForm& form) : form_(form), layout_(form) {}

TControl* TermFormInput::focused() const {
  TControl* active = form_.ActiveControl();
  return active && active->CanFocus() ? active : nullptr;
}

std::vector<const TControl*> TermFormInput::focusedLink() const {
  const TControl* active = focused();
  if (!active || !termIsLink(*active)) return {};
  return termLinkGroup(form_, layout_, *active);
}

bool TermFormInput::handle(const TermKey& key) {
  if (list_ && !list_->CanFocus()) list_ = nullptr;  // its page went away
  if (list_) return listKey(key);
  TControl* current = focused();
  if (auto* combo = dynamic_cast<TComboBox*>(current); combo && comboKey(*combo, key)) return true;
  switch (key.kind) {
    case TermKeyKind::kTab:
    case TermKeyKind::kRight:
    case TermKeyKind::kDown: moveFocus(+1); return true;
    case TermKeyKind::kBackTab:
    case TermKeyKind::kLeft:
    case TermKeyKind::kUp: moveFocus(-1); return true;
    case TermKeyKind::kEscape: return formKey(VclKey::kEscape);
    case TermKeyKind::kCtrlC: form_.UserClose(); return true;
    case TermKeyKind::kEnter: return formKey(VclKey::kEnter);
    case TermKeyKind::kChar:
      if (key.ch == U' ') return current && press(*current);
      return formKey(VclKey::kAccelerator, key.ch);
    case TermKeyKind::kAlt: return formKey(VclKey::kAccelerator, key.ch);
    default: return false;
  }
}

bool TermFormInput::formKey(VclKey key, char32_t letter) {
  const VclKeyAction action = vclFormKeyAction(form_, key, letter);
  if (action.effect == VclKeyEffect::kOpenList) return press(*action.control);
  return vclDoFormKeyAction(form_, action);
}

void TermFormInput::moveFocus(int step) {
  const auto order = termTabOrder(form_, layout_);
  if (order.empty()) return;
  const int count = static_cast<int>(order.size());
  // From a control that lost the focus (hidden or disabled since), the
  // search starts at its place in creation order.
  TControl* active = form_.ActiveControl();
  if (active && termIsLink(*active)) active = const_cast<TControl*>(termLinkHead(form_, layout_, *active));
  auto it = std::find(order.begin(), order.end(), active);
  int index;
  if (it != order.end()) {
    index = static_cast<int>(it - order.begin()) + step;
  } else {
    index = step > 0 ? 0 : count - 1;
    if (active) {
      // The first stop created after the active control (its place among
      // all controls in creation order).
      std::vector<const TControl*> all;
      std::function<void(const TControl&)> walk = [&](const TControl& c) {
        for (const auto& child : c.Controls()) {
          all.push_back(child.get());
          walk(*child);
        }
      };
      walk(form_);
      const auto pos = [&](const TControl* c) { return std::find(all.begin(), all.end(), c) - all.begin(); };
      const auto mine = pos(active);
      index = step > 0 ? count : -1;
      for (int i = 0; i < count; ++i) {
        if (step > 0 && pos(order[i]) > mine) {
          index = i;
          break;
        }
        if (step < 0 && pos(order[i]) < mine) index = i;
      }
      if (index >= count) index = 0;
      if (index < 0) index = count - 1;
    }
  }
  index = ((index % count) + count) % count;
  form_.SetActiveControl(order[index]);
}

bool TermFormInput::press(TControl& control) {
  if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
    if (combo->Items().empty()) return false;
    list_ = combo;
    highlight_ = std::max(combo->ItemIndex(), 0);
    form_.SetActiveControl(combo);
    return true;
  }
  return control.UserClick();
}

bool TermFormInput::comboKey(TComboBox& combo, const TermKey& key) {
  const int count = static_cast<int>(combo.Items().size());
  if (count == 0) return false;
  int index = -1;
  switch (key.kind) {
    case TermKeyKind::kUp: index = std::max(combo.ItemIndex() - 1, 0); break;
    case TermKeyKind::kDown: index = std::min(combo.ItemIndex() + 1, count - 1); break;
    case TermKeyKind::kHome: index = 0; break;
    case TermKeyKind::kEnd: index = count - 1; break;
    case TermKeyKind::kChar:
      if (key.ch == U' ') return false;
      index = itemStartingWith(combo, combo.ItemIndex(), key.ch);
      if (index < 0) return false;
      break;
    case TermKeyKind::kAlt: return false;
    default: return false;
  }
  if (index != combo.ItemIndex()) combo.UserSelect(index);
  return true;
}

bool TermFormInput::listKey(const TermKey& key) {
  const int count = static_cast<int>(list_->Items().size());
  switch (key.kind) {
    case TermKeyKind::kUp: highlight_ = std::max(highlight_ - 1, 0); return true;
    case TermKeyKind::kDown: highlight_ = std::min(highlight_ + 1, count - 1); return true;
    case TermKeyKind::kHome: highlight_ = 0; return true;
    case TermKeyKind::kEnd: highlight_ = count - 1; return true;
    case TermKeyKind::kEnter: closeList(true); return true;
    case TermKeyKind::kEscape:
    case TermKeyKind::kCtrlC: closeList(false); return true;
    case TermKeyKind::kTab:
    case TermKeyKind::kBackTab:
      closeList(true);
      moveFocus(key.kind == TermKeyKind::kTab ? +1 : -1);
      return true;
    case TermKeyKind::kChar:
      if (key.ch == U' ') {
        closeList(true);
      } else if (int i = itemStartingWith(*list_, highlight_, key.ch); i >= 0) {
        highlight_ = i;
      }
      return true;
    default: return true;  // the open list keeps every other key
  }
}

void TermFormInput::closeList(bool choose) {
  TComboBox* combo = list_;
  list_ = nullptr;
  if (choose && highlight_ != combo->ItemIndex()) combo->UserSelect(highlight_);
}
