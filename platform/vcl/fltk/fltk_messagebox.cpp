#include "platform/vcl/fltk/fltk_messagebox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vcl/application.h"
#include "platform/vcl/box_text.h"
#include "platform/vcl/fltk/fltk_fonts.h"
#include "platform/vcl/fltk/fltk_scale.h"
#include "platform/vcl/fltk/fltk_widgets.h"
#include "platform/vcl/keyboard.h"

namespace {
constexpr int kMargin = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kTextHeight = 12;
constexpr int kMinBoxWidth = 180;
constexpr int kLineCharacters = 70;  // a line of a box is at most about this many average characters
constexpr int kScreenRoom = 40;      // left beside a box on a narrow screen, for its frame

// The width of a tab stop: eight average characters, as the desktop's
// message boxes line up "Name:\tvalue" pairs.
int tabWidth() {
  static const char kSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return std::max(1, static_cast<int>(8 * fl_width(kSample) / (sizeof kSample - 1)));
}

// Lays out message text in the current font: lines at '\n', tabs to the next
// tab stop, '&' shown as it stands. Draws when draw is set (at x, y);
// returns the size either way.
void layoutText(const std::string& text, bool draw, int x, int y, int& width, int& height) {
  const int tab = tabWidth();
  width = 0;
  int lines = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const int base = y + lines * fl_height() + fl_height() - fl_descent();
    int column = 0;
    size_t piece = start;
    while (piece <= end) {
      size_t stop = text.find('\t', piece);
      if (stop == std::string::npos || stop > end) stop = end;
      const std::string part = text.substr(piece, stop - piece);
      if (draw && !part.empty()) fl_draw(part.c_str(), x + column, base);
      column += static_cast<int>(fl_width(part.c_str()));
      if (stop < end) column = (column / tab + 1) * tab;
      piece = stop + 1;
    }
    width = std::max(width, column);
    ++lines;
    start = end + 1;
  }
  height = lines * fl_height();
}

class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, int w, int h, std::string text, Fl_Font font, int size)
      : Fl_Widget(x, y, w, h), text_(std::move(text)), font_(font), size_(size) {}
  void draw() override {
    fl_font(font_, size_);
    fl_color(FL_BLACK);
    int w, h;
    layoutText(text_, true, x(), y(), w, h);
  }

 private:
  std::string text_;
  Fl_Font font_;
  int size_;
};

struct DialogState {
  int result = 0;
  int closeResult = 0;  // 0: the close box does nothing
  Fl_Window* window = nullptr;
};

struct Binding {
  DialogState* state;
  int result;
};

void pressed(Fl_Widget*, void* binding) {
  auto* b = static_cast<Binding*>(binding);
  b->state->result = b->result;
  b->state->window->hide();
}
}  // namespace

int fltkMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  const VclBoxKeys keys = vclBoxKeys(flags);
  const auto& choices = keys.buttons;
  DialogState state;
  state.closeResult = keys.escape;  // Escape and the close box

  // The box's lengths at the desktop's scale.
  const int margin = fltkScaled(kMargin), buttonWidth = fltkScaled(kButtonWidth);
  const int buttonHeight = fltkScaled(kButtonHeight), buttonGap = fltkScaled(kButtonGap);
  const int textSize = fltkScaled(kTextHeight), minWidth = fltkScaled(kMinBoxWidth);
  const Fl_Font font = fltkFont(TFont{"MS Sans Serif", textSize, 0, clWindowText});
  fl_font(font, textSize);
  int screenX, screenY, screenW, screenH;
  Fl::screen_work_area(screenX, screenY, screenW, screenH);
  const int lineWidth =
      std::max(1, std::min(kLineCharacters * tabWidth() / 8, screenW - 2 * margin - fltkScaled(kScreenRoom)));
  const std::string shown =
      vclWrapText(text, lineWidth, [](const std::string& line) { return static_cast<int>(fl_width(line.c_str())); });
  int textWidth = 0, textHeight = 0;
  layoutText(shown, false, 0, 0, textWidth, textHeight);
  const int buttonsWidth =
      static_cast<int>(choices.size()) * buttonWidth + static_cast<int>(choices.size() - 1) * buttonGap;
  const int width = std::max({textWidth + 2 * margin, buttonsWidth + 2 * margin, minWidth});
  const int height = margin + textHeight + margin + buttonHeight + margin;

  Fl_Group::current(nullptr);
  Fl_Double_Window window(width, height);
  window.copy_label(caption.c_str());
  window.color(fltkColor(clBtnFace));
  state.window = &window;
  new MessageText(margin, margin, textWidth, textHeight, shown, font, textSize);
  int x = (width - buttonsWidth) / 2;
  PushButton* focused = nullptr;
  std::vector<Binding> bindings;
  bindings.reserve(choices.size());
  for (const VclBoxButton& choice : choices) {
    bindings.push_back({&state, choice.result});
    auto* button = new PushButton(x, height - margin - buttonHeight, buttonWidth, buttonHeight, choice.caption);
    button->labelfont(font);
    button->labelsize(textSize);
    button->callback(pressed, &bindings.back());
    if (static_cast<int>(bindings.size()) - 1 == keys.defaultIndex) focused = button;
    x += buttonWidth + buttonGap;
  }
  window.end();
  window.callback(
      [](Fl_Widget*, void* s) {
        auto* st = static_cast<DialogState*>(s);
        if (st->closeResult == 0) return;
        st->result = st->closeResult;
        st->window->hide();
      },
      &state);
  window.set_modal();
  // Centred over the window it speaks for (the wizard), else on the screen;
  // never off the screen.
  Fl_Window* over = Fl::first_window();
  int left = screenX + (screenW - width) / 2, top = screenY + (screenH - height) / 2;
  if (over && over->shown()) {
    left = over->x() + (over->w() - width) / 2;
    top = over->y() + (over->h() - height) / 2;
  }
  left = std::max(screenX, std::min(left, screenX + screenW - width));
  top = std::max(screenY, std::min(top, screenY + screenH - height));
  window.position(left, top);
  window.show();
  if (focused) focused->take_focus();
  while (window.shown()) Fl::wait();
  return state.result;
}
