#include "platform/vcl/fltk/fltk_peers.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/fltk/fltk_fonts.h"
#include "platform/vcl/fltk/fltk_renderer.h"
#include "platform/vcl/fltk/fltk_scale.h"
#include "platform/vcl/fltk/fltk_widgets.h"
#include "platform/vcl/fltk/fltk_windowhints.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace {

// The control's place in window coordinates (FLTK places every widget
// relative to its window, the framework relative to the parent).
void windowPlace(const TControl& control, int& x, int& y) {
  x = control.Left();
  y = control.Top();
  for (const TControl* p = control.Parent(); p && p->Parent(); p = p->Parent()) {
    x += p->Left();
    y += p->Top();
  }
}

// The control's place and size in window pixels, at the desktop's scale.
struct Place {
  int x, y, w, h;
};

Place scaledPlace(const TControl& control) {
  int x, y;
  windowPlace(control, x, y);
  return {fltkScaled(x), fltkScaled(y), fltkScaledExtent(x, control.Width()), fltkScaledExtent(y, control.Height())};
}

// A picture at the desktop's scale, smoothed (bilinear) rather than drawn in
// blocks; the pixmap itself where the scale is 1.
Fl_Image* scaledPicture(const char* const* xpm, Fl_Color background) {
  auto* pixmap = new Fl_Pixmap(xpm);
  if (fltkScale() == 1.0 || pixmap->w() <= 0 || pixmap->h() <= 0) return pixmap;
  Fl_RGB_Image rgb(pixmap, background);
  delete pixmap;
  const Fl_RGB_Scaling before = Fl_Image::RGB_scaling();
  Fl_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
  Fl_Image* scaled = rgb.copy(fltkScaled(rgb.w()), fltkScaled(rgb.h()));
  Fl_Image::RGB_scaling(before);
  return scaled;
}

// Menu item text with FLTK's special characters ('/', '&', '_', '\') escaped.
std::string menuText(const std::string& item) {
  std::string out;
  for (char c : item) {
    if (c == '/' || c == '&' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class WidgetPeer : public TPeer {
 public:
  WidgetPeer(TControl& control, Fl_Widget* widget) : control_(control), widget_(widget) {}
  ~WidgetPeer() override {
    if (Fl_Group* parent = widget_->parent()) parent->remove(widget_);
    delete widget_;
  }

  bool focus() { return widget_->take_focus() != 0; }

  // Space opens an Fl_Choice's list; Enter does the same through this.
  bool openList() {
    auto* choice = dynamic_cast<Fl_Choice*>(widget_);
    if (!choice) return false;
    const int key = Fl::e_keysym;
    Fl::e_keysym = ' ';
    const int opened = choice->handle(FL_KEYBOARD);
    Fl::e_keysym = key;
    return opened != 0;
  }

  void Changed() override {
    const Place place = scaledPlace(control_);
    if (place.x != widget_->x() || place.y != widget_->y() || place.w != widget_->w() || place.h != widget_->h()) {
      widget_->resize(place.x, place.y, place.w, place.h);
      for (const auto& child : control_.Controls())
        if (child->Peer()) child->Peer()->Changed();
    }
    if (control_.Visible())
      widget_->show();
    else
      widget_->hide();
    if (control_.Enabled())
      widget_->activate();
    else
      widget_->deactivate();
    widget_->labelfont(fltkFont(control_.Font()));
    widget_->labelsize(fltkScaled(control_.Font().Height));
    widget_->labelcolor(fltkColor(control_.Font().Color));
    widget_->color(fltkColor(control_.Color()));
    sync();
    followFocus();
    widget_->redraw();
    if (Fl_Widget* parent = widget_->parent()) parent->redraw();
  }

 protected:
  virtual void sync() { widget_->copy_label(control_.Caption().c_str()); }

  // The form's active control has the keyboard focus whenever it can take
  // it (enabled and shown again, say); while it cannot, its window holds the
  // focus (FormWindow), never another control.
  void followFocus() {
    TForm* form = control_.ParentForm();
    Fl_Window* window = widget_->window();
    if (!form || form->ActiveControl() != &control_ || !window || !window->shown()) return;
    if (control_.CanFocus()) {
      if (Fl::focus() != widget_) widget_->take_focus();
    } else if (widget_->contains(Fl::focus())) {
      Fl::focus(window);
    }
  }

  TControl& control_;
  Fl_Widget* widget_;
};

class CheckBoxPeer : public WidgetPeer {
 public:
  using WidgetPeer::WidgetPeer;
  void sync() override {
    WidgetPeer::sync();
    static_cast<Fl_Check_Button*>(widget_)->value(static_cast<TCheckBox&>(control_).Checked() ? 1 : 0);
  }
};

class ComboBoxPeer : public WidgetPeer {
 public:
  using WidgetPeer::WidgetPeer;
  void sync() override {
    auto& combo = static_cast<TComboBox&>(control_);
    auto* choice = static_cast<Fl_Choice*>(widget_);
    choice->textfont(fltkFont(combo.Font()));
    choice->textsize(fltkScaled(combo.Font().Height));
    choice->color(FL_WHITE);
    // Items that changed in place (another file chosen, a drive come or
    // gone) are shown anew, not only a list that changed its length.
    if (shown_ != combo.Items()) {
      choice->clear();
      for (const auto& item : combo.Items()) choice->add(menuText(item).c_str());
      shown_ = combo.Items();
    }
    choice->value(combo.ItemIndex());
  }

 private:
  std::vector<std::string> shown_;
};

class ProgressPeer : public WidgetPeer {
 public:
  using WidgetPeer::WidgetPeer;
  void sync() override {
    auto& bar = static_cast<TProgressBar&>(control_);
    auto* progress = static_cast<Fl_Progress*>(widget_);
    progress->minimum(static_cast<float>(bar.Min()));
    progress->maximum(static_cast<float>(bar.Max()));
    progress->value(static_cast<float>(bar.Position()));
    progress->selection_color(fltkColor(bar.BarColor() == CLR_DEFAULT ? clHighlight : bar.BarColor()));
  }
};

class PanelPeer : public WidgetPeer {
 public:
  using WidgetPeer::WidgetPeer;
  void sync() override {
    WidgetPeer::sync();
    switch (static_cast<TPanel&>(control_).BevelOuter()) {
      case bvNone: widget_->box(FL_FLAT_BOX); break;
      case bvLowered: widget_->box(FL_THIN_DOWN_BOX); break;
      case bvRaised: widget_->box(FL_THIN_UP_BOX); break;
    }
  }
};

class ImagePeer : public WidgetPeer {
 public:
  using WidgetPeer::WidgetPeer;
  void sync() override {
    const TPicture& picture = static_cast<TImage&>(control_).Picture();
    if (picture.xpm != shown_) {
      shown_ = picture.xpm;
      const TControl* parent = control_.Parent();
      pixmap_.reset(picture.Empty() ? nullptr
                                    : scaledPicture(picture.xpm, fltkColor(parent ? parent->Color() : clBtnFace)));
      widget_->image(pixmap_.get());
    }
  }

 private:
  const char* const* shown_ = nullptr;
  std::unique_ptr<Fl_Image> pixmap_;
};

class FormPeer : public WidgetPeer {
 public:
  FormPeer(TForm& form, FormWindow* window, TFltkRenderer& renderer) : WidgetPeer(form, window), renderer_(renderer) {}
  ~FormPeer() override { renderer_.formDetached(static_cast<TForm*>(&control_)); }

  void Changed() override {
    auto& form = static_cast<TForm&>(control_);
    auto* window = static_cast<Fl_Window*>(widget_);
    window->copy_label(form.Caption().c_str());
    window->color(fltkColor(form.Color()));
    bool hintsSent = false;  // FLTK sends its own hints on these
    const int width = fltkScaled(form.Width()), height = fltkScaled(form.Height());
    if (width != window->w() || height != window->h()) {
      window->size(width, height);
      window->size_range(width, height, width, height);
      hintsSent = true;
    }
    if (form.Visible() && !window->shown()) {
      if (form.Position == poScreenCenter) window->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
      window->show();
      hintsSent = true;
    } else if (!form.Visible() && window->shown()) {
      window->hide();
    }
    if (hintsSent) fltkSetBorderHints(*window, form);
    // Focusing a widget makes its window's X window, so only once it shows.
    if (TControl* active = form.ActiveControl(); active && window->shown()) {
      if (!fltkGiveFocus(*active) && window->contains(Fl::focus())) Fl::focus(window);
    }
    window->redraw();
  }

 private:
  TFltkRenderer& renderer_;
};

// Makes the widget and the peer of one control, each kind its own: a form
// gets its window, a panel a group that holds its children's widgets.
class WidgetMaker final : public ControlVisitor {
 public:
  WidgetMaker(TControl& control, TFltkRenderer& renderer) : renderer_(renderer) {
    const Place place = scaledPlace(control);
    x_ = place.x;
    y_ = place.y;
    w_ = place.w;
    h_ = place.h;
  }

  Fl_Widget* widget = nullptr;
  std::unique_ptr<TPeer> peer;

  void visit(TForm& form) override {
    const int width = fltkScaled(form.Width()), height = fltkScaled(form.Height());
    auto* window = new FormWindow(form, width, height);
    window->end();
    window->resizable(nullptr);
    window->size_range(width, height, width, height);
    fltkSetWindowClass(*window);
    if (!form.Icon.Empty()) {
      Fl_Pixmap pixmap(form.Icon.xpm);
      Fl_RGB_Image icon(&pixmap, fltkColor(form.Color()));
      window->icon(&icon);
    }
    widget = window;
    peer = std::make_unique<FormPeer>(form, window, renderer_);
  }
  void visit(TPanel& panel) override {
    auto* group = new Fl_Group(x_, y_, w_, h_);
    group->end();
    group->resizable(nullptr);
    group->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
    widget = group;
    peer = std::make_unique<PanelPeer>(panel, group);
  }
  void visit(TLabel& label) override {
    widget = new LabelWidget(label, x_, y_, w_, h_);
    peer = std::make_unique<WidgetPeer>(label, widget);
  }
  void visit(TButton& button) override {
    widget = new ButtonWidget(button, x_, y_, w_, h_);
    peer = std::make_unique<WidgetPeer>(button, widget);
  }
  void visit(TCheckBox& check) override {
    widget = new CheckBoxWidget(check, x_, y_, w_, h_);
    peer = std::make_unique<CheckBoxPeer>(check, widget);
  }
  void visit(TComboBox& combo) override {
    widget = new ComboBoxWidget(combo, x_, y_, w_, h_);
    peer = std::make_unique<ComboBoxPeer>(combo, widget);
  }
  void visit(TProgressBar& bar) override {
    widget = new ProgressWidget(x_, y_, w_, h_);
    peer = std::make_unique<ProgressPeer>(bar, widget);
  }
  void visit(TImage& image) override {
    widget = new PictureWidget(x_, y_, w_, h_);
    peer = std::make_unique<ImagePeer>(image, widget);
  }

 private:
  TFltkRenderer& renderer_;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

void attachChildren(TControl& control, Fl_Group* group, TFltkRenderer& renderer) {
  for (const auto& child : control.Controls()) {
    Fl_Group::current(nullptr);
    WidgetMaker maker(*child, renderer);
    child->accept(maker);
    group->add(maker.widget);
    child->SetPeer(std::move(maker.peer));
    if (Fl_Group* inner = maker.widget->as_group()) attachChildren(*child, inner, renderer);
  }
}

void syncTree(TControl& control) {
  for (const auto& child : control.Controls()) {
    syncTree(*child);
  }
  if (control.Parent() && control.Peer()) control.Peer()->Changed();
}

}  // namespace

void fltkAttach(TForm& form, TFltkRenderer& renderer) {
  Fl_Group::current(nullptr);
  WidgetMaker maker(form, renderer);
  form.accept(maker);
  attachChildren(form, maker.widget->as_group(), renderer);
  syncTree(form);
  form.SetPeer(std::move(maker.peer));
}

bool fltkGiveFocus(TControl& control) {
  if (!control.CanFocus() || !control.Parent()) return false;
  auto* peer = dynamic_cast<WidgetPeer*>(control.Peer());
  return peer && peer->focus();
}

bool fltkOpenList(TControl& control) {
  auto* peer = dynamic_cast<WidgetPeer*>(control.Peer());
  return peer && peer->openList();
}

void fltkDetach(TForm& form) {
  form.DetachChildren();
  form.SetPeer(nullptr);
}
