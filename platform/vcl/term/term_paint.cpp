#include "platform/vcl/term/term_paint.h"

#include <algorithm>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_input.h"
#include "platform/vcl/term/term_layout.h"

namespace {
constexpr char kKeysHelp[] = " Tab: next  Enter: press  Alt+letter: button  Esc: close ";

struct Painter {
  TermCanvas& canvas;
  int top, left;
  const TermFormInput& input;
  std::vector<const TControl*> link;

  TermRect cells(const TControl& control) const {
    TermRect r = input.layout().place(control);
    r.row += top;
    r.col += left;
    return r;
  }

  // Text stops at the right edge of the control's parent (a label draws its
  // whole caption, as an auto-sized label does).
  int limit(const TControl& control) const {
    return control.Parent() ? cells(*control.Parent()).right() : left + kTermFormCols - 1;
  }

  static bool blue(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return GetBValue(rgb) >= 0x80 && GetRValue(rgb) < 0x60 && GetGValue(rgb) < 0x60;
  }

  bool focused(const TControl& control) const {
    const TControl* active = control.ParentForm() ? control.ParentForm()->ActiveControl() : nullptr;
    return active == &control && control.CanFocus();
  }

  // Caption text with its accelerator underlined (when the control is enabled).
  int caption(int row, int col, const TermCaption& c, std::uint8_t attr, std::uint8_t color, int lim, bool enabled) {
    const int written = canvas.text(row, col, c.text, attr, color, lim);
    if (enabled && c.accelerator >= 0 && c.accelerator < written) canvas.addAttr(row, col + c.accelerator, 1, kTermUnderline);
    return written;
  }

  void label(const TLabel& control, const TermRect& r) {
    const TFont& font = control.Font();
    std::uint8_t attr = 0;
    if (font.Style & fsBold) attr |= kTermBold;
    if (font.Style & fsUnderline) attr |= kTermUnderline;
    if (!control.Enabled()) attr |= kTermDim;
    if (std::find(link.begin(), link.end(), &control) != link.end()) attr |= kTermReverse;
    const std::uint8_t color = blue(font.Color) ? kTermBlue : kTermDefault;
    caption(r.row, r.col, termCaption(control.Caption()), attr, color, limit(control), control.Enabled());
  }

  void button(const TButton& control, const TermRect& r) {
    const TermCaption c = termCaption(control.Caption());
    const int width = termTextWidth(c.text) + 4;
    const int col = r.col + std::max(0, (r.cols - width) / 2);
    std::uint8_t attr = control.CanFocus() ? 0 : kTermDim;
    if (focused(control)) attr |= kTermReverse | kTermBold;
    canvas.text(r.row, col, "[ ", attr);
    const int written = caption(r.row, col + 2, c, attr, kTermDefault, limit(control), control.CanFocus());
    canvas.text(r.row, col + 2 + written, " ]", attr);
  }

  void checkBox(const TCheckBox& control, const TermRect& r) {
    const std::uint8_t dim = control.CanFocus() ? 0 : kTermDim;
    canvas.text(r.row, r.col, control.Checked() ? "[x]" : "[ ]", dim);
    std::uint8_t attr = dim;
    if (focused(control)) attr |= kTermReverse;
    caption(r.row, r.col + 4, termCaption(control.Caption()), attr, kTermDefault, limit(control), control.CanFocus());
  }

  void comboBox(const TComboBox& control, const TermRect& r) {
    const int width = std::max(r.cols, termContentWidth(control));
    std::uint8_t attr = control.CanFocus() ? 0 : kTermDim;
    if (focused(control)) attr |= kTermReverse;
    std::string shown = "[ " + control.Text();
    while (termTextWidth(shown) < width - 3) shown += ' ';
    canvas.text(r.row, r.col, shown + " v]", attr, kTermDefault, limit(control));
  }

  // The open list of a drop-down, below it and over whatever lies there.
  void openList(const TComboBox& control, const TermRect& r) {
    const int width = std::max(r.cols, termContentWidth(control));
    const int count = static_cast<int>(control.Items().size());
    const TermRect list{r.row + 1, r.col, count + 2, width};
    canvas.fill(list);
    canvas.box(list);
    for (int i = 0; i < count; ++i) {
      std::string item = " " + control.Items()[i];
      while (termTextWidth(item) < width - 2) item += ' ';
      canvas.text(list.row + 1 + i, list.col + 1, item, i == input.listHighlight() ? kTermReverse : 0,
                  kTermDefault, list.right() - 1);
    }
  }

  void progressBar(const TProgressBar& control, const TermRect& r) {
    const int inner = r.cols - 2;
    if (inner <= 0) return;
    const int range = std::max(control.Max() - control.Min(), 1);
    const int done = control.Position() - control.Min();
    const int filled = done * inner / range;
    const std::string percent = std::to_string(done * 100 / range) + "%";
    const int percentCol = r.col + 1 + (inner - termTextWidth(percent)) / 2;
    canvas.put(r.row, r.col, U'[');
    canvas.put(r.row, r.right() - 1, U']');
    for (int i = 0; i < inner; ++i) canvas.put(r.row, r.col + 1 + i, U' ', i < filled ? kTermReverse : 0, i < filled ? kTermBar : 0);
    for (int i = 0; i < termTextWidth(percent); ++i) {
      const int col = percentCol + i;
      const bool inBar = col - r.col - 1 < filled;
      canvas.put(r.row, col, static_cast<char32_t>(percent[i]), inBar ? kTermReverse | kTermBold : kTermBold,
                 inBar ? kTermBar : 0);
    }
  }

  void panel(const TPanel& control, const TermRect& r) {
    if (control.BevelOuter() == bvNone) return;
    if (r.rows >= 3) {
      canvas.box(r);
    } else if (control.Controls().empty()) {
      // A thin panel is a separator line; where it meets the window frame,
      // the frame takes a tee.
      canvas.hline(r.row, r.col, r.cols);
      if (r.col <= left + 1) canvas.put(r.row, left, kTermLTee);
      if (r.right() >= left + kTermFormCols - 1) canvas.put(r.row, left + kTermFormCols - 1, kTermRTee);
    }
  }

  void control(const TControl& c) {
    if (!c.Visible()) return;
    const TermRect r = cells(c);
    if (auto* l = dynamic_cast<const TLabel*>(&c)) label(*l, r);
    else if (auto* b = dynamic_cast<const TButton*>(&c)) button(*b, r);
    else if (auto* x = dynamic_cast<const TCheckBox*>(&c)) checkBox(*x, r);
    else if (auto* d = dynamic_cast<const TComboBox*>(&c)) comboBox(*d, r);
    else if (auto* p = dynamic_cast<const TProgressBar*>(&c)) progressBar(*p, r);
    else if (auto* i = dynamic_cast<const TImage*>(&c)) { (void)i; canvas.box(r); }
    else if (auto* p = dynamic_cast<const TPanel*>(&c)) panel(*p, r);
    for (const auto& child : c.Controls()) control(*child);
  }
};
}  // namespace

void termPaintForm(TermCanvas& canvas, int row, int col, const TermFormInput& input) {
  const TForm& form = input.form();
  if (!form.Visible()) return;
  Painter painter{canvas, row, col, input, input.focusedLink()};
  const TermRect frame{row, col, kTermFormRows, kTermFormCols};
  canvas.fill(frame);
  canvas.box(frame, form.Caption());
  // The bottom edge names the keys, or, while a link has the focus, the
  // address that link opens (its hint).
  std::string help = kKeysHelp;
  for (const TControl* label : painter.link)
    if (!label->Hint.empty()) {
      help = " Enter opens " + label->Hint + " ";
      break;
    }
  const int width = std::min(termTextWidth(help), kTermFormCols - 4);
  canvas.text(frame.bottom() - 1, col + (kTermFormCols - width) / 2, help,
              help == kKeysHelp ? kTermDim : kTermBold, kTermDefault, col + (kTermFormCols - width) / 2 + width);
  for (const auto& child : form.Controls()) painter.control(*child);
  if (TComboBox* open = input.openList(); open && open->CanFocus()) painter.openList(*open, painter.cells(*open));
}
