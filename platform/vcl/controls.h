// The control base of the window framework: a tree of controls, each holding
// its own state (place, visibility, enabled, caption, font, colour, focus).
// Handler logic reads and writes that state and runs without a display; a
// renderer, when one is installed, attaches a peer to each control that draws
// the state and is told after every change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/control_visitor.h"
#include "platform/vcl/graphics.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The renderer's side of one control.
class TPeer {
 public:
  virtual ~TPeer() = default;
  // The control's state changed; show it.
  virtual void Changed() = 0;
};

class TForm;

class TControl : public TObject {
 public:
  // The parent owns the new control and lists it after its earlier children
  // (creation order is tab order). A form has no parent.
  TControl(TControl* parent, std::string name);
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name_; }
  TControl* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return children_; }
  // The form the control lives on; a form answers itself.
  TForm* ParentForm();
  const TForm* ParentForm() const;

  // Place in the parent's client area; for a form, its client size.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // A new control starts with its parent's font and colour.
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  // Help text about the control; the text terminal shows a link's hint (the
  // address it opens) while the link has the focus.
  std::string Hint;

  // Whether the control takes the focus at all (buttons, boxes, lists).
  virtual bool TabStop() const { return false; }
  // Visible and enabled, and so is every parent below the form.
  bool CanFocus() const;
  bool Focused() const;
  // Makes the control the form's active control; EInvalidOperation when it
  // cannot take the focus.
  void SetFocus();

  TNotifyEvent OnClick;
  // Fires OnClick, as a program does.
  void Click();
  // What a user's click (or the key that presses a button) does: nothing when
  // the control cannot take input; otherwise the control's own action (a
  // check box toggles first). A framework exception raised by a handler goes
  // to the exception box, and input goes on. Returns whether it was taken.
  bool UserClick();

  // The window handle that messages are sent to.
  void* Handle() { return this; }
  // The live control with that handle, or null.
  static TControl* FromHandle(void* handle);
  // Handles a window message; controls that know none return 0.
  virtual std::intptr_t Perform(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  // Calls the visitor's handler for the control's own kind; every concrete
  // control class answers with its own type.
  virtual void accept(ControlVisitor& visitor) = 0;
  virtual void accept(ConstControlVisitor& visitor) const = 0;

  TPeer* Peer() const { return peer_.get(); }
  void SetPeer(std::unique_ptr<TPeer> peer) { peer_ = std::move(peer); }
  // Drops the peer of every control below this one, the deepest first: how
  // each renderer lets go of a form before it goes.
  void DetachChildren();

 protected:
  // Tells the peer that the state changed.
  void Changed();
  virtual void UserAction() { Click(); }
  // Whether input reaches the control: it and its parents visible and enabled.
  bool TakesInput() const;

 private:
  std::string name_;
  TControl* parent_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string caption_;
  TFont font_;
  TColor color_ = clBtnFace;
  TCursor cursor_ = crDefault;
  // Declared before the children so that the children (and their peers) go
  // first when the control is destroyed.
  std::unique_ptr<TPeer> peer_;
  std::vector<std::unique_ptr<TControl>> children_;
};

// Runs a piece of user input: a framework exception goes to the exception
// box and the input is taken as handled.
void vclDispatch(const std::function<void()>& input);
