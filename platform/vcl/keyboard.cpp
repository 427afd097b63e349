#include "platform/vcl/keyboard.h"

#include <cctype>

#include "platform/vcl/application.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace {

// What each kind of control is to the keyboard; a kind the framework adds
// must be decided here before this compiles.
struct KeyRole {
  bool pressedByEnter = false;  // buttons, check boxes, links
  bool accelerated = false;     // its caption's '&' letter presses it
  bool list = false;            // Enter opens it
};

class KeyRoles final : public ConstControlVisitor {
 public:
  KeyRole role;
  void visit(const TForm&) override {}
  void visit(const TPanel&) override {}
  void visit(const TImage&) override {}
  void visit(const TProgressBar&) override {}
  void visit(const TLabel& label) override { role.pressedByEnter = vclIsLink(label); }
  void visit(const TButton&) override { role.pressedByEnter = role.accelerated = true; }
  void visit(const TCheckBox&) override { role.pressedByEnter = role.accelerated = true; }
  void visit(const TComboBox&) override { role.list = true; }
};

KeyRole roleOf(const TControl& control) {
  KeyRoles roles;
  control.accept(roles);
  return roles.role;
}

char32_t lower(char32_t ch) { return ch < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(ch))) : ch; }

// The first button with the flag set (Default or Cancel) in creation order,
// shown or not.
TButton* flaggedButton(const TControl& parent, bool TButton::*flag) {
  for (const auto& child : parent.Controls()) {
    if (auto* button = dynamic_cast<TButton*>(child.get()); button && button->*flag) return button;
    if (TButton* found = flaggedButton(*child, flag)) return found;
  }
  return nullptr;
}

// The first visible control whose accelerator is letter; hidden parents hide
// their controls' letters too.
TControl* acceleratorTarget(const TControl& parent, char32_t letter) {
  for (const auto& child : parent.Controls()) {
    if (!child->Visible()) continue;
    if (roleOf(*child).accelerated && vclAcceleratorOf(child->Caption()) == letter) return child.get();
    if (TControl* found = acceleratorTarget(*child, letter)) return found;
  }
  return nullptr;
}

VclKeyAction pressIfItCan(TControl* control) {
  if (!control || !control->CanFocus()) return {};
  return {VclKeyEffect::kPress, control};
}

}  // namespace

bool vclIsLink(const TControl& control) {
  return dynamic_cast<const TLabel*>(&control) && control.Cursor() == crHandPoint && control.OnClick;
}

char32_t vclAcceleratorOf(const std::string& caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return lower(static_cast<unsigned char>(caption[i + 1]));
    ++i;  // "&&"
  }
  return 0;
}

VclKeyAction vclFormKeyAction(TForm& form, VclKey key, char32_t letter) {
  TControl* active = form.ActiveControl();
  switch (key) {
    case VclKey::kEnter: {
      if (!active) return pressIfItCan(flaggedButton(form, &TButton::Default));
      const KeyRole role = roleOf(*active);
      if (!active->CanFocus()) return {};  // a focused control that went away keeps Enter
      if (role.pressedByEnter) return {VclKeyEffect::kPress, active};
      if (role.list) return {VclKeyEffect::kOpenList, active};
      return pressIfItCan(flaggedButton(form, &TButton::Default));
    }
    case VclKey::kEscape: {
      TButton* cancel = flaggedButton(form, &TButton::Cancel);
      if (!cancel) return {VclKeyEffect::kCloseBox, nullptr};
      return pressIfItCan(cancel);
    }
    case VclKey::kTab:
    case VclKey::kBackTab: {
      TControl* next = form.FindNextControl(active, key == VclKey::kTab);
      return next ? VclKeyAction{VclKeyEffect::kFocus, next} : VclKeyAction{};
    }
    case VclKey::kAccelerator: return pressIfItCan(acceleratorTarget(form, lower(letter)));
  }
  return {};
}

bool vclDoFormKeyAction(TForm& form, const VclKeyAction& action) {
  switch (action.effect) {
    case VclKeyEffect::kNothing:
    case VclKeyEffect::kOpenList: return false;
    case VclKeyEffect::kPress: form.SetActiveControl(action.control); return action.control->UserClick();
    case VclKeyEffect::kFocus: form.SetActiveControl(action.control); return true;
    case VclKeyEffect::kCloseBox: form.UserClose(); return true;
  }
  return false;
}

VclBoxKeys vclBoxKeys(unsigned flags) {
  static const VclBoxButton kOk{"OK", IDOK}, kCancel{"Cancel", IDCANCEL}, kYes{"&Yes", IDYES}, kNo{"&No", IDNO},
      kAbort{"&Abort", IDABORT}, kRetry{"&Retry", IDRETRY}, kIgnore{"&Ignore", IDIGNORE};
  VclBoxKeys keys;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: keys = {{kOk, kCancel}, 0, IDCANCEL, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: keys = {{kAbort, kRetry, kIgnore}, 0, 0, IDABORT}; break;
    case MB_YESNOCANCEL: keys = {{kYes, kNo, kCancel}, 0, IDCANCEL, IDCANCEL}; break;
    case MB_YESNO: keys = {{kYes, kNo}, 0, 0, IDNO}; break;
    case MB_RETRYCANCEL: keys = {{kRetry, kCancel}, 0, IDCANCEL, IDCANCEL}; break;
    default: keys = {{kOk}, 0, IDOK, IDOK}; break;
  }
  const int chosen = static_cast<int>((flags & MB_DEFMASK) >> 8);
  if (chosen < static_cast<int>(keys.buttons.size())) keys.defaultIndex = chosen;
  return keys;
}

int vclBoxAccelerator(unsigned flags, char32_t letter) {
  for (const VclBoxButton& button : vclBoxKeys(flags).buttons)
    if (vclAcceleratorOf(button.caption) == lower(letter)) return button.result;
  return 0;
}
