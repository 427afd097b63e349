// A top-level window: a fixed-size client area holding controls, shown
// centred, with a close box that asks OnCloseQuery before it closes.
#pragma once

#include <functional>

#include "platform/vcl/controls.h"

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

enum TPosition { poDesigned, poScreenCenter };
// bsSizeable: a border the user can drag; bsSingle and bsDialog: fixed size.
enum TFormBorderStyle { bsSizeable, bsSingle, bsDialog };
// The boxes in the caption bar, as a set of these bits.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

class TForm : public TControl {
 public:
  explicit TForm(std::string name);
  ~TForm() override;
  void accept(ControlVisitor& visitor) override { visitor.visit(*this); }
  void accept(ConstControlVisitor& visitor) const override { visitor.visit(*this); }

  TPosition Position = poScreenCenter;
  TFormBorderStyle BorderStyle = bsSingle;
  unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPicture Icon;

  TNotifyEvent OnShow;
  TCloseQueryEvent OnCloseQuery;

  // The control with the focus, or null. A control that is disabled or
  // hidden while it has the focus keeps it (and takes no input); the focus
  // never passes to another control on its own.
  TControl* ActiveControl() const { return active_; }
  void SetActiveControl(TControl* control);
  // The control that Tab (forward) or Shift-Tab reaches from current: the
  // next or previous one in creation order that is a tab stop and can take
  // the focus, wrapping around; from null, the first or the last. Null when
  // none can.
  TControl* FindNextControl(TControl* current, bool forward) const;

  // Shows the form: the renderer builds its window on the first show, then
  // OnShow runs, then the window appears.
  void Show();
  // Asks OnCloseQuery; when it allows, hides the form, and closing the main
  // form ends the application's message loop. Returns whether it closed.
  bool Close();
  // The window's close box, as the renderer passes it on.
  void UserClose();

 private:
  TControl* active_ = nullptr;
};
