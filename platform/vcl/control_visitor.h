// One handler for each kind of control. Code that must treat every kind (a
// renderer making its widgets or painting, a table of what each kind is to
// the renderer) derives from a visitor and calls control.accept(visitor).
// A kind added to the framework adds its pure virtual visit here, so every
// such visitor stops compiling until it says what to do with the new kind,
// instead of drawing nothing for it or taking it for a panel.
#pragma once

#include <type_traits>

class TForm;
class TPanel;
class TLabel;
class TButton;
class TCheckBox;
class TComboBox;
class TProgressBar;
class TImage;

// IsConst: the visitor sees the controls as const (painting, measuring).
template <bool IsConst>
class BasicControlVisitor {
  template <class Control>
  using Ref = std::conditional_t<IsConst, const Control&, Control&>;

 public:
  virtual void visit(Ref<TForm> form) = 0;
  virtual void visit(Ref<TPanel> panel) = 0;
  virtual void visit(Ref<TLabel> label) = 0;
  virtual void visit(Ref<TButton> button) = 0;
  virtual void visit(Ref<TCheckBox> checkBox) = 0;
  virtual void visit(Ref<TComboBox> comboBox) = 0;
  virtual void visit(Ref<TProgressBar> progressBar) = 0;
  virtual void visit(Ref<TImage> image) = 0;

 protected:
  ~BasicControlVisitor() = default;
};

using ControlVisitor = BasicControlVisitor<false>;
using ConstControlVisitor = BasicControlVisitor<true>;
