// What the keyboard does to a form in the terminal:
//   Tab, Shift-Tab, and the arrow keys off a drop-down list: move the focus
//     (buttons, check box, drop-down list, links) in tab order;
//   Enter, and the accelerators and Escape below, as every renderer reads
//     them (platform/vcl/keyboard.h): press the focused button or link,
//     toggle the check box, open the drop-down list, else the default button;
//   Space: press the focused button or link, toggle the check box, open the
//     drop-down list;
//   Up and Down on a drop-down list: choose the item before or after;
//     a letter: choose the first item after the current one starting with it;
//   Alt with the accelerator letter (or the letter alone where no list takes
//     it): press that button, toggle that check box;
//   Escape: close the open list, else press the form's cancel button, or
//     close a form without one, which asks its OnCloseQuery;
//   Ctrl-C: close the open list, or close the form.
// Every press goes through the control's user input (UserClick, UserSelect,
// UserClose), as a click in a window would.
#pragma once

#include <vector>

#include "platform/vcl/keyboard.h"
#include "platform/vcl/term/term_keys.h"
#include "platform/vcl/term/term_layout.h"

class TComboBox;
class TControl;
class TForm;

class TermFormInput {
 public:
  explicit TermFormInput(TForm& form);

  // The form's measures in cells, taken when the input was made.
  const TermLayout& layout() const { return layout_; }
  TForm& form() const { return form_; }

  // Acts on one key; true when it was taken.
  bool handle(const TermKey& key);

  // The open drop-down list and its highlighted item, or null.
  TComboBox* openList() const { return list_; }
  int listHighlight() const { return highlight_; }
  // The labels drawn as focused: the link the focus is on.
  std::vector<const TControl*> focusedLink() const;

 private:
  void moveFocus(int step);
  bool press(TControl& control);
  // A key of the framework's own table, done on the form.
  bool formKey(VclKey key, char32_t letter = 0);
  bool comboKey(TComboBox& combo, const TermKey& key);
  bool listKey(const TermKey& key);
  void closeList(bool choose);
  // The focused control when it can still take the focus, else null.
  TControl* focused() const;

  TForm& form_;
  TermLayout layout_;
  TComboBox* list_ = nullptr;
  int highlight_ = 0;
};
