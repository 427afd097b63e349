// A top-level window: a fixed-size client area holding controls, shown
// centred, with a close box that asks OnCloseQuery before it closes.
#pragma once

#include <functional>

#include "platform/vcl/controls.h"

using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

enum TPosition { poDesigned, poScreenCenter };
enum TFormBorderStyle { bsSizeable, bsSingle, bsDialog };

class TForm : public TControl {
 public:
  explicit TForm(std::string name);
  ~TForm() override;

  TPosition Position = poScreenCenter;
  TFormBorderStyle BorderStyle = bsSingle;
  // A system menu (close box) only: no minimise or maximise box.
  bool MinimizeBox = false;
  bool MaximizeBox = false;
  TPicture Icon;

  TNotifyEvent OnShow;
  TCloseQueryEvent OnCloseQuery;

  // The control with the focus, or null.
  TControl* ActiveControl() const { return active_; }
  void SetActiveControl(TControl* control);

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
