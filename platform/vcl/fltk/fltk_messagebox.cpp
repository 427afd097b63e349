#include "platform/vcl/fltk/fltk_messagebox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

#include "platform/vcl/application.h"
#include "platform/vcl/fltk/fltk_fonts.h"
#include "platform/vcl/fltk/fltk_widgets.h"

namespace {
constexpr int kMargin = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kTextHeight = 12;

// Message text is shown as it stands: '&' is no accelerator here.
class MessageText : public Fl_Box {
 public:
  MessageText(int x, int y, int w, int h, const char* text) : Fl_Box(FL_NO_BOX, x, y, w, h, text) {
    clear_flag(SHORTCUT_LABEL);
    align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
  }
};

struct Choice {
  const char* label;
  int result;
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

std::string fltk_expandtabs(const std::string& text) {
  std::string out;
  size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      do out += ' ';
      while (++column % 8 != 0);
    } else {
      out += c;
      column = (c == '\n') ? 0 : column + 1;
    }
  }
  return out;
}

int fltk_messagebox(const std::string& text, const std::string& caption, unsigned flags) {
  static const Choice kYesNo[] = {{"&Yes", IDYES}, {"&No", IDNO}};
  static const Choice kOkCancel[] = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
  static const Choice kOk[] = {{"OK", IDOK}};
  struct {
    const Choice* begin() const { return first; }
    const Choice* end() const { return first + count; }
    size_t size() const { return count; }
    const Choice* first;
    size_t count;
  } choices{kOk, 1};
  DialogState state;
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
      choices = {kYesNo, 2};
      break;  // the close box of a yes/no box does nothing
    case MB_OKCANCEL:
      choices = {kOkCancel, 2};
      state.closeResult = IDCANCEL;
      break;
    default:
      state.closeResult = IDOK;
      break;
  }

  const std::string shown = fltk_expandtabs(text);
  const Fl_Font font = fltk_font(TFont{"MS Sans Serif", kTextHeight, 0, clWindowText});
  fl_font(font, kTextHeight);
  int textWidth = 0, textHeight = 0;
  fl_measure(shown.c_str(), textWidth, textHeight, 0);
  const int buttonsWidth =
      static_cast<int>(choices.size()) * kButtonWidth + static_cast<int>(choices.size() - 1) * kButtonGap;
  const int width = std::max({textWidth + 2 * kMargin, buttonsWidth + 2 * kMargin, 180});
  const int height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;

  Fl_Group::current(nullptr);
  Fl_Double_Window window(width, height);
  window.copy_label(caption.c_str());
  window.color(fltk_color(clBtnFace));
  state.window = &window;
  auto* message = new MessageText(kMargin, kMargin, textWidth, textHeight, nullptr);
  message->copy_label(shown.c_str());
  message->labelfont(font);
  message->labelsize(kTextHeight);
  int x = (width - buttonsWidth) / 2;
  PushButton* first = nullptr;
  std::vector<Binding> bindings;
  bindings.reserve(choices.size());
  for (const Choice& choice : choices) {
    bindings.push_back({&state, choice.result});
    auto* button = new PushButton(x, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, choice.label);
    button->labelfont(font);
    button->labelsize(kTextHeight);
    button->callback(pressed, &bindings.back());
    if (!first) first = button;
    x += kButtonWidth + kButtonGap;
  }
  window.end();
  window.callback([](Fl_Widget*, void* s) {
    auto* st = static_cast<DialogState*>(s);
    if (st->closeResult == 0) return;
    st->result = st->closeResult;
    st->window->hide();
  }, &state);
  window.set_modal();
  window.position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
  window.show();
  if (first) first->take_focus();
  while (window.shown()) Fl::wait();
  return state.result;
}
