#include "platform/vcl/win32/win32_peers.h"

#include <memory>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/win32/win32_ui.h"
#include "platform/vcl/win32/xpm_pixels.h"

namespace {

// The native kind of window for each kind of control.
class NativeKind final : public ConstControlVisitor {
 public:
  win32ui::Kind kind = win32ui::Kind::kPanel;
  void visit(const TForm&) override { kind = win32ui::Kind::kForm; }
  void visit(const TPanel&) override { kind = win32ui::Kind::kPanel; }
  void visit(const TLabel&) override { kind = win32ui::Kind::kLabel; }
  void visit(const TButton&) override { kind = win32ui::Kind::kButton; }
  void visit(const TCheckBox&) override { kind = win32ui::Kind::kCheckBox; }
  void visit(const TComboBox&) override { kind = win32ui::Kind::kComboBox; }
  void visit(const TProgressBar&) override { kind = win32ui::Kind::kProgressBar; }
  void visit(const TImage&) override { kind = win32ui::Kind::kImage; }
};

win32ui::Kind kindOf(const TControl& control) {
  NativeKind native;
  control.accept(native);
  return native.kind;
}

win32ui::Look lookOf(const TControl& control, win32ui::Kind kind) {
  win32ui::Look look;
  const TFont& font = control.Font();
  look.fontName = font.Name;
  look.fontHeight = font.Height;
  look.bold = font.Style & fsBold;
  look.underline = font.Style & fsUnderline;
  look.textColor = ColorToRGB(font.Color);
  look.backColor = ColorToRGB(control.Color());
  look.handCursor = control.Cursor() == crHandPoint;
  if (kind == win32ui::Kind::kPanel) {
    const TBevelCut bevel = static_cast<const TPanel&>(control).BevelOuter();
    look.edge = bevel == bvLowered  ? win32ui::Edge::kLowered
                : bevel == bvRaised ? win32ui::Edge::kRaised
                                    : win32ui::Edge::kNone;
  }
  return look;
}

class WindowPeer : public TPeer {
 public:
  WindowPeer(TControl& control, win32ui::Window parent) : control_(control), kind_(kindOf(control)) {
    events_.click = [this] { control_.UserClick(); };
    events_.focused = [this] {
      if (TForm* form = control_.ParentForm(); form && control_.CanFocus()) form->SetActiveControl(&control_);
    };
    if (kind_ == win32ui::Kind::kComboBox)
      events_.select = [this](int index) { static_cast<TComboBox&>(control_).UserSelect(index); };
    if (kind_ == win32ui::Kind::kForm) {
      auto& form = static_cast<TForm&>(control_);
      events_.close = [&form] { form.UserClose(); };
      events_.key = [&form](win32ui::Key key) -> win32ui::Window {
        const VclKeyAction action =
            vclFormKeyAction(form, key == win32ui::Key::kEnter ? VclKey::kEnter : VclKey::kEscape);
        if (action.effect == VclKeyEffect::kOpenList)
          return action.control->Peer() ? static_cast<WindowPeer*>(action.control->Peer())->window() : nullptr;
        vclDoFormKeyAction(form, action);
        return nullptr;
      };
      window_ = win32ui::createForm(form.Width(), form.Height(), form.Position == poScreenCenter, &events_);
    } else {
      window_ = win32ui::createControl(kind_, parent, control.Left(), control.Top(), control.Width(), control.Height(),
                                       &events_);
    }
  }
  ~WindowPeer() override { win32ui::destroy(window_); }

  win32ui::Window window() const { return window_; }

  void Changed() override {
    if (!window_) return;
    if (kind_ == win32ui::Kind::kForm) {
      formChanged();
      return;
    }
    win32ui::setBounds(window_, control_.Left(), control_.Top(), control_.Width(), control_.Height());
    win32ui::setLook(window_, lookOf(control_, kind_));
    if (kind_ != win32ui::Kind::kComboBox && kind_ != win32ui::Kind::kImage)
      win32ui::setText(window_, control_.Caption());
    switch (kind_) {
      case win32ui::Kind::kCheckBox: win32ui::setChecked(window_, static_cast<TCheckBox&>(control_).Checked()); break;
      case win32ui::Kind::kComboBox: {
        auto& combo = static_cast<TComboBox&>(control_);
        win32ui::setItems(window_, combo.Items());
        win32ui::setSelection(window_, combo.ItemIndex());
        break;
      }
      case win32ui::Kind::kProgressBar: {
        auto& bar = static_cast<TProgressBar&>(control_);
        win32ui::setProgress(window_, bar.Min(), bar.Max(), bar.Position());
        if (bar.BarColor() != shownBar_) {
          shownBar_ = bar.BarColor();
          win32ui::setBarColor(window_, bar.BarColor() == CLR_DEFAULT ? CLR_DEFAULT : ColorToRGB(bar.BarColor()));
        }
        break;
      }
      case win32ui::Kind::kImage: {
        const TPicture& picture = static_cast<TImage&>(control_).Picture();
        XpmPixels pixels;
        if (picture.xpm != shownPicture_ && xpmPixels(picture.xpm, pixels))
          win32ui::setPicture(window_, pixels.width, pixels.height, pixels.rgb);
        shownPicture_ = picture.xpm;
        break;
      }
      case win32ui::Kind::kForm:
      case win32ui::Kind::kPanel:
      case win32ui::Kind::kLabel:
      case win32ui::Kind::kButton: break;
    }
    win32ui::setEnabled(window_, control_.Enabled());
    win32ui::setVisible(window_, control_.Visible());
  }

 private:
  void formChanged() {
    auto& form = static_cast<TForm&>(control_);
    win32ui::setLook(window_, lookOf(form, kind_));
    win32ui::setText(window_, form.Caption());
    if (form.Icon.xpm != shownPicture_) {
      shownPicture_ = form.Icon.xpm;
      XpmPixels pixels;
      if (xpmPixels(form.Icon.xpm, pixels))
        win32ui::setIcon(window_, pixels.width, pixels.height, pixels.rgb, pixels.transparent);
    }
    if (form.Visible() && !win32ui::shown(window_)) win32ui::show(window_);
    if (!form.Visible() && win32ui::shown(window_)) win32ui::setVisible(window_, false);
    if (TControl* active = form.ActiveControl(); active && active->Peer() && form.Visible())
      win32ui::focus(static_cast<WindowPeer*>(active->Peer())->window());
  }

  TControl& control_;
  win32ui::Kind kind_;
  win32ui::Events events_;
  win32ui::Window window_ = nullptr;
  TColor shownBar_ = CLR_DEFAULT;
  const char* const* shownPicture_ = nullptr;
};

void attachChildren(TControl& control, win32ui::Window parent) {
  for (const auto& child : control.Controls()) {
    auto peer = std::make_unique<WindowPeer>(*child, parent);
    const win32ui::Window window = peer->window();
    child->SetPeer(std::move(peer));
    attachChildren(*child, window);
  }
}

void syncTree(TControl& control) {
  for (const auto& child : control.Controls()) syncTree(*child);
  if (control.Peer()) control.Peer()->Changed();
}

}  // namespace

void win32_attach(TForm& form) {
  auto peer = std::make_unique<WindowPeer>(form, nullptr);
  const win32ui::Window window = peer->window();
  attachChildren(form, window);
  form.SetPeer(std::move(peer));
  syncTree(form);
}

void win32_detach(TForm& form) {
  form.DetachChildren();
  form.SetPeer(nullptr);
}
