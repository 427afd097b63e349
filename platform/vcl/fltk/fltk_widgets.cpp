#include "platform/vcl/fltk/fltk_widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vcl/fltk/fltk_peers.h"
#include "platform/vcl/fltk/fltk_scale.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/stdctrls.h"

void fltkFocusTaken(TControl& control) {
  if (TForm* form = control.ParentForm()) form->SetActiveControl(&control);
}

PushButton::PushButton(int x, int y, int w, int h, const char* label) : Fl_Button(x, y, w, h, label) {}

void PushButton::draw() {
  Fl_Button::draw();
  if (Fl::focus() == this)
    fltkDrawFocusMark(*this, [this](int x, int y, int w, int h) { draw_focus(box(), x, y, w, h); });
}

void fltkDrawFocusMark(Fl_Widget& widget, const std::function<void(int, int, int, int)>& drawOne) {
  // FLTK draws the dotted mark one pixel wide; at a larger scale it gets
  // as many rings as the scale has pixels, inward.
  if (!widget.visible_focus()) return;
  for (int ring = 1; ring < fltkScaled(1); ++ring)
    drawOne(widget.x() + ring, widget.y() + ring, widget.w() - 2 * ring, widget.h() - 2 * ring);
}

int PushButton::handle(int event) {
  if (event == FL_KEYBOARD && Fl::focus() == this && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    do_callback();
    return 1;
  }
  return Fl_Button::handle(event);
}

LabelWidget::LabelWidget(TLabel& control, int x, int y, int w, int h)
    : Fl_Box(FL_FLAT_BOX, x, y, w, h, nullptr), control_(control) {
  align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
  clear_visible_focus();
}

namespace {
// A caption as it shows: "&&" is one '&', a single '&' marks the next
// character as the accelerator (underlined); lines split at '\n'.
struct ShownLine {
  std::string text;
  int accelerator = -1;  // index into text, or -1
};

std::vector<ShownLine> shownLines(const char* caption) {
  std::vector<ShownLine> lines(1);
  for (const char* p = caption ? caption : ""; *p; ++p) {
    if (*p == '\n') {
      lines.emplace_back();
    } else if (*p == '&' && p[1] && p[1] != '&') {
      lines.back().accelerator = static_cast<int>(lines.back().text.size());
    } else {
      if (*p == '&') ++p;  // "&&"
      lines.back().text += *p;
    }
  }
  return lines;
}
}  // namespace

void LabelWidget::textExtent(int& width, int& height) const {
  fl_font(labelfont(), labelsize());
  width = 0;
  const auto lines = shownLines(label());
  for (const ShownLine& line : lines) width = std::max(width, static_cast<int>(fl_width(line.text.c_str())));
  height = static_cast<int>(lines.size()) * fl_height();
}

void LabelWidget::draw() {
  draw_box();
  fl_push_clip(x(), y(), w(), h());
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  const bool underline = (control_.Font().Style & fsUnderline) != 0;
  int top = y();
  for (const ShownLine& line : shownLines(label())) {
    const int base = top + fl_height() - fl_descent();
    fl_draw(line.text.c_str(), x(), base);
    const int width = static_cast<int>(fl_width(line.text.c_str()));
    const int thickness = fltkScaled(1);  // of the underline
    if (underline && width > 0) fl_rectf(x(), base + 1, width, thickness);
    if (line.accelerator >= 0 && !underline) {
      const int from = x() + static_cast<int>(fl_width(line.text.c_str(), line.accelerator));
      const int to = from + static_cast<int>(fl_width(line.text.c_str() + line.accelerator, 1));
      fl_rectf(from, base + 1, to - from, thickness);
    }
    top += fl_height();
  }
  fl_pop_clip();
}

bool LabelWidget::overText() const {
  int width, height;
  textExtent(width, height);
  return Fl::event_x() >= x() && Fl::event_x() < x() + width && Fl::event_y() >= y() && Fl::event_y() < y() + height;
}

int LabelWidget::handle(int event) {
  const bool link = control_.Cursor() == crHandPoint;
  switch (event) {
    case FL_ENTER:
    case FL_MOVE:
      if (window()) window()->cursor(link && overText() ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
      return 1;
    case FL_LEAVE:
      if (window()) window()->cursor(FL_CURSOR_DEFAULT);
      return 1;
    case FL_PUSH: return overText() ? 1 : 0;
    case FL_RELEASE:
      if (overText()) control_.UserClick();
      return 1;
    default: return Fl_Box::handle(event);
  }
}

namespace {
void clickButton(Fl_Widget*, void* control) { static_cast<TControl*>(control)->UserClick(); }
void selectItem(Fl_Widget* widget, void* control) {
  static_cast<TComboBox*>(control)->UserSelect(static_cast<Fl_Choice*>(widget)->value());
}
}  // namespace

ButtonWidget::ButtonWidget(TButton& control, int x, int y, int w, int h) : PushButton(x, y, w, h), control_(control) {
  callback(clickButton, &control);
}

int ButtonWidget::handle(int event) {
  const int handled = PushButton::handle(event);
  if (event == FL_FOCUS && handled) fltkFocusTaken(control_);
  return handled;
}

CheckBoxWidget::CheckBoxWidget(TCheckBox& control, int x, int y, int w, int h)
    : Fl_Check_Button(x, y, w, h), control_(control) {
  // The control toggles itself; its peer then sets the widget's value.
  callback(clickButton, &control);
  when(FL_WHEN_CHANGED);
}

void CheckBoxWidget::draw() {
  Fl_Check_Button::draw();
  if (Fl::focus() == this)
    fltkDrawFocusMark(*this, [this](int x, int y, int w, int h) { draw_focus(box(), x, y, w, h); });
}

int CheckBoxWidget::handle(int event) {
  const int handled = Fl_Check_Button::handle(event);
  if (event == FL_FOCUS && handled) fltkFocusTaken(control_);
  return handled;
}

ComboBoxWidget::ComboBoxWidget(TComboBox& control, int x, int y, int w, int h)
    : Fl_Choice(x, y, w, h), control_(control) {
  callback(selectItem, &control);
  down_box(FL_FLAT_BOX);
}

void ComboBoxWidget::draw() {
  Fl_Choice::draw();
  if (Fl::focus() == this)
    fltkDrawFocusMark(*this, [this](int x, int y, int w, int h) { draw_focus(box(), x, y, w, h); });
}

int ComboBoxWidget::handle(int event) {
  const int handled = Fl_Choice::handle(event);
  if (event == FL_FOCUS && handled) fltkFocusTaken(control_);
  return handled;
}

ProgressWidget::ProgressWidget(int x, int y, int w, int h) : Fl_Progress(x, y, w, h) { box(FL_FLAT_BOX); }

void ProgressWidget::draw() {
  const int bx = x() + Fl::box_dx(box()), by = y() + Fl::box_dy(box());
  const int bw = w() - Fl::box_dw(box()), bh = h() - Fl::box_dh(box());
  const double range = static_cast<double>(maximum()) - minimum();
  const double done = range > 0 ? (static_cast<double>(value()) - minimum()) / range : 0.0;
  const int filled = std::clamp(static_cast<int>(done * bw + 0.5), 0, bw);
  const std::string percent = std::to_string(std::clamp(static_cast<int>(done * 100), 0, 100)) + "%";
  draw_box(box(), x(), y(), w(), h(), color());
  fl_color(active_r() ? selection_color() : fl_inactive(selection_color()));
  fl_rectf(bx, by, filled, bh);
  fl_font(labelfont(), labelsize());
  fl_push_clip(bx, by, filled, bh);
  fl_color(FL_WHITE);
  fl_draw(percent.c_str(), bx, by, bw, bh, FL_ALIGN_CENTER, nullptr, 0);
  fl_pop_clip();
  fl_push_clip(bx + filled, by, bw - filled, bh);
  fl_color(labelcolor());
  fl_draw(percent.c_str(), bx, by, bw, bh, FL_ALIGN_CENTER, nullptr, 0);
  fl_pop_clip();
}

PictureWidget::PictureWidget(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {
  clear_visible_focus();
}

void PictureWidget::draw() {
  if (Fl_Image* picture = image()) {
    fl_push_clip(x(), y(), w(), h());
    picture->draw(x(), y());
    fl_pop_clip();
  }
}

namespace {
void closeBox(Fl_Widget*, void* form) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;  // FormWindow::handle has it
  static_cast<TForm*>(form)->UserClose();
}
}  // namespace

FormWindow::FormWindow(TForm& form, int w, int h) : Fl_Double_Window(w, h), form_(form) { callback(closeBox, &form_); }

int FormWindow::handle(int event) {
  TControl* active = form_.ActiveControl();
  if (event == FL_FOCUS && active) {
    // FLTK would hand the focus to the first widget that takes it (the
    // Close button, when Next has just been disabled).
    if (active->CanFocus() && fltkGiveFocus(*active)) return 1;
    if (!active->CanFocus()) return 1;  // the window holds it
  }
  if (event == FL_KEYBOARD && Fl::focus() == this && Fl::event_key() == FL_Tab) {
    const bool back = (Fl::event_state() & FL_SHIFT) != 0;
    if (vclDoFormKeyAction(form_, vclFormKeyAction(form_, back ? VclKey::kBackTab : VclKey::kTab))) return 1;
  }
  // Enter and Escape that the focused widget left alone (a focused button
  // takes Enter itself) reach the window: the framework says what they do.
  if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
    const int key = Fl::event_key();
    if (key == FL_Enter || key == FL_KP_Enter || key == FL_Escape) {
      const VclKeyAction action = vclFormKeyAction(form_, key == FL_Escape ? VclKey::kEscape : VclKey::kEnter);
      if (action.effect == VclKeyEffect::kOpenList) return fltkOpenList(*action.control) ? 1 : 0;
      vclDoFormKeyAction(form_, action);
      return 1;  // taken either way: FLTK would close the window on Escape
    }
  }
  return Fl_Double_Window::handle(event);
}
