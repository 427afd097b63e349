#include "platform/vcl/term/term_box.h"

#include <algorithm>

#include "platform/vcl/application.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/term/term_layout.h"

namespace {
constexpr int kMaxTextCols = 76;  // a box as wide as the form at most
constexpr int kMargin = 2;        // frame and a blank on either side
constexpr int kButtonGap = 2;

std::string expandTabs(const std::string& text) {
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

std::string buttonText(const std::string& caption) { return "[ " + termCaption(caption).text + " ]"; }

int buttonsWidth(const std::vector<TermBox::Button>& buttons) {
  int width = 0;
  for (const auto& b : buttons) width += termTextWidth(buttonText(b.caption)) + kButtonGap;
  return width - kButtonGap;
}
}  // namespace

TermBox::TermBox(std::string text, std::string caption, unsigned flags)
    : text_(expandTabs(text)), caption_(std::move(caption)) {
  const VclBoxKeys keys = vclBoxKeys(flags);
  for (const VclBoxButton& b : keys.buttons) buttons_.push_back({b.caption, b.result});
  focus_ = keys.defaultIndex;
  escapeResult_ = keys.escape;
  flags_ = flags;
}

int TermBox::handle(const TermKey& key) {
  const int count = static_cast<int>(buttons_.size());
  switch (key.kind) {
    case TermKeyKind::kTab:
    case TermKeyKind::kRight:
    case TermKeyKind::kDown: focus_ = (focus_ + 1) % count; return 0;
    case TermKeyKind::kBackTab:
    case TermKeyKind::kLeft:
    case TermKeyKind::kUp: focus_ = (focus_ + count - 1) % count; return 0;
    case TermKeyKind::kEscape:
    case TermKeyKind::kCtrlC: return escapeResult_;
    case TermKeyKind::kEnter: return buttons_[focus_].result;
    case TermKeyKind::kChar:
      if (key.ch == U' ') return buttons_[focus_].result;
      return vclBoxAccelerator(flags_, key.ch);
    case TermKeyKind::kAlt: return vclBoxAccelerator(flags_, key.ch);
    default: return 0;
  }
}

std::string TermBox::keysHelp() const {
  return std::string(" Tab: next  Enter: press  Alt+letter: button") + (escapeResult_ ? "  Esc: close " : " ");
}

std::vector<std::string> TermBox::lines(int width) const {
  // Breaks at newlines, then wraps long lines at blanks (or hard, when a
  // word is longer than the line).
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text_.size()) {
    size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    std::u32string line = termDecode(text_.substr(start, end - start));
    while (static_cast<int>(line.size()) > width) {
      size_t cut = line.rfind(U' ', width);
      if (cut == std::u32string::npos || cut == 0) cut = width;
      std::string piece;
      for (size_t i = 0; i < cut; ++i) piece += termEncode(line[i]);
      out.push_back(piece);
      line.erase(0, line[cut] == U' ' ? cut + 1 : cut);
    }
    std::string rest;
    for (char32_t ch : line) rest += termEncode(ch);
    out.push_back(rest);
    start = end + 1;
  }
  return out;
}

TermRect TermBox::place(const TermCanvas& canvas) const {
  const int maxText = std::max(10, std::min(kMaxTextCols, canvas.cols() - 2 * kMargin));
  const auto shown = lines(maxText);
  int textWidth = 0;
  for (const auto& l : shown) textWidth = std::max(textWidth, termTextWidth(l));
  const int inner = std::max({textWidth, buttonsWidth(buttons_), termTextWidth(caption_) + 2, 24});
  TermRect r;
  r.cols = inner + 2 * kMargin;
  r.rows = static_cast<int>(shown.size()) + 6;  // frame, blank, text, blank, buttons, blank, frame
  r.row = std::max(0, (canvas.rows() - r.rows) / 2);
  r.col = std::max(0, (canvas.cols() - r.cols) / 2);
  return r;
}

void TermBox::paint(TermCanvas& canvas) const {
  const TermRect r = place(canvas);
  canvas.fill(r);
  canvas.box(r, caption_);
  const auto shown = lines(r.cols - 2 * kMargin);
  int row = r.row + 2;
  for (const auto& l : shown) canvas.text(row++, r.col + kMargin, l, 0, kTermDefault, r.right() - kMargin);
  ++row;
  int col = r.col + (r.cols - buttonsWidth(buttons_)) / 2;
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
    const TermCaption c = termCaption(buttons_[i].caption);
    const std::string text = buttonText(buttons_[i].caption);
    const int width = canvas.text(row, col, text, i == focus_ ? kTermReverse : 0);
    if (c.accelerator >= 0) canvas.addAttr(row, col + 2 + c.accelerator, 1, kTermUnderline);
    col += width + kButtonGap;
  }
}
