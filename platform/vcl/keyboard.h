// The keyboard as every renderer of the framework reads it: one table of what
// a key does on a form and in a message box. A renderer turns its own key
// events into these keys and lets the framework act; what it draws (focus
// rings, underlined letters) follows the same rules.
//
// On a form:
//   Enter    the active control when it is a button, check box or link (it is
//            pressed; nothing when it cannot take input now), a drop-down list
//            opens; with no active control, the form's default button
//            (TButton::Default).
//   Escape   the form's cancel button (TButton::Cancel), pressed when it can
//            take input; a form without one closes as by its close box, which
//            asks its OnCloseQuery.
//   Tab, Shift-Tab  the next or previous tab stop in creation order
//            (TForm::FindNextControl).
//   Alt+letter (or the letter alone where the active control takes no
//            letters)  the button or check box whose caption marks that
//            letter with '&', given the focus and pressed.
//
// In a message box: the buttons that its type (MB_TYPEMASK) names, in order;
// Enter presses the default button (the first, or the one MB_DEFBUTTON2/3
// names), which has the focus when the box opens; Escape and the close box
// answer Cancel where the box has a Cancel button and OK in a box with OK
// alone, and do nothing in any other box (a question wants one of its
// buttons); a letter marked with '&' presses that button.
#pragma once

#include <string>
#include <vector>

class TControl;
class TForm;

enum class VclKey { kEnter, kEscape, kTab, kBackTab, kAccelerator };

enum class VclKeyEffect {
  kNothing,   // the key changes nothing
  kPress,     // press control (UserClick), after giving it the focus
  kFocus,     // give control the focus
  kOpenList,  // open the drop-down list control (the renderer's own list)
  kCloseBox,  // the form's close box (UserClose)
};

struct VclKeyAction {
  VclKeyEffect effect = VclKeyEffect::kNothing;
  TControl* control = nullptr;
};

// A link: a label with the hand cursor and a click handler; Enter presses it
// where the renderer lets the focus reach it.
bool vclIsLink(const TControl& control);

// What key means on form now; letter is the accelerator's letter.
VclKeyAction vclFormKeyAction(TForm& form, VclKey key, char32_t letter = 0);
// Acts on it as the user's input; OpenList is left to the renderer. Returns
// whether the key was taken (OpenList: false, the renderer opens the list).
bool vclDoFormKeyAction(TForm& form, const VclKeyAction& action);

// A button of a message box: its caption ('&' before its letter) and answer.
struct VclBoxButton {
  const char* caption;
  int result;
};

struct VclBoxKeys {
  std::vector<VclBoxButton> buttons;
  int defaultIndex = 0;  // the button that has the focus and that Enter presses
  int escape = 0;        // Escape's and the close box's answer; 0: none
  // The answer when nobody can be asked (no window, script mode): the one
  // that changes nothing.
  int unanswered = 0;
};

VclBoxKeys vclBoxKeys(unsigned flags);
// The answer of the button whose '&' letter is letter (either case), or 0.
int vclBoxAccelerator(unsigned flags, char32_t letter);
// The letter that a '&' marks in caption ("&&" is a plain '&'), lower case;
// 0 when none.
char32_t vclAcceleratorOf(const std::string& caption);
