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

// Paints each kind of control into the cells the layout gives it.
class Painter final : public ConstControlVisitor {
 public:
  Painter(TermCanvas& canvas, int top, int left, const TermFormInput& input)
      : canvas(canvas), top(top), left(left), input(input), link(input.focusedLink()) {}

  TermCanvas& canvas;
  int top, left;
  const TermFormInput& input;
  std::vector<const TControl*> link;

  // Paints the control (when it is visible) and its children.
  void control(const TControl& c) {
    if (!c.Visible()) return;
    c.accept(*this);
    for (const auto& child : c.Controls()) control(*child);
  }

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
    if (enabled && c.accelerator >= 0 && c.accelerator < written)
      canvas.addAttr(row, col + c.accelerator, 1, kTermUnderline);
    return written;
  }

  void visit(const TLabel& control) override {
    const TermRect r = cells(control);
    const TFont& font = control.Font();
    std::uint8_t attr = 0;
    if (font.Style & fsBold) attr |= kTermBold;
    if (font.Style & fsUnderline) attr |= kTermUnderline;
    if (!control.Enabled()) attr |= kTermDim;
    if (std::find(link.begin(), link.end(), &control) != link.end()) attr |= kTermReverse;
    const std::uint8_t color = blue(font.Color) ? kTermBlue : kTermDefault;
    caption(r.row, r.col, termCaption(control.Caption()), attr, color, limit(control), control.Enabled());
  }

  void visit(const TButton& control) override {
    const TermRect r = cells(control);
    const TermCaption c = termCaption(control.Caption());
    const int width = termTextWidth(c.text) + 4;
    const int col = r.col + std::max(0, (r.cols - width) / 2);
    std::uint8_t attr = control.CanFocus() ? 0 : kTermDim;
    if (focused(control)) attr |= kTermReverse | kTermBold;
    canvas.text(r.row, col, "[ ", attr);
    const int written = caption(r.row, col + 2, c, attr, kTermDefault, limit(control), control.CanFocus());
    canvas.text(r.row, col + 2 + written, " ]", attr);
  }

  void visit(const TCheckBox& control) override {
    const TermRect r = cells(control);
    const std::uint8_t dim = control.CanFocus() ? 0 : kTermDim;
    canvas.text(r.row, r.col, control.Checked() ? "[x]" : "[ ]", dim);
    std::uint8_t attr = dim;
    if (focused(control)) attr |= kTermReverse;
    caption(r.row, r.col + 4, termCaption(control.Caption()), attr, kTermDefault, limit(control), control.CanFocus());
  }

  void visit(const TComboBox& control) override {
    const TermRect r = cells(control);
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
      canvas.text(list.row + 1 + i, list.col + 1, item, i == input.listHighlight() ? kTermReverse : 0, kTermDefault,
                  list.right() - 1);
    }
  }

  void visit(const TProgressBar& control) override {
    const TermRect r = cells(control);
    const int inner = r.cols - 2;
    if (inner <= 0) return;
    const int range = std::max(control.Max() - control.Min(), 1);
    const int done = control.Position() - control.Min();
    const int filled = done * inner / range;
    const std::string percent = std::to_string(done * 100 / range) + "%";
    const int percentCol = r.col + 1 + (inner - termTextWidth(percent)) / 2;
    canvas.put(r.row, r.col, U'[');
    canvas.put(r.row, r.right() - 1, U']');
    for (int i = 0; i < inner; ++i)
      canvas.put(r.row, r.col + 1 + i, U' ', i < filled ? kTermReverse : 0, i < filled ? kTermBar : 0);
    for (int i = 0; i < termTextWidth(percent); ++i) {
      const int col = percentCol + i;
      const bool inBar = col - r.col - 1 < filled;
      canvas.put(r.row, col, static_cast<char32_t>(percent[i]), inBar ? kTermReverse | kTermBold : kTermBold,
                 inBar ? kTermBar : 0);
    }
  }

  // Pictures show as empty frames.
  void visit(const TImage& control) override { canvas.box(cells(control)); }

  void visit(const TPanel& control) override {
    const TermRect r = cells(control);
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

  // The window: its frame with the caption in the top edge; the bottom edge
  // names the keys, or, while a link has the focus, the address that link
  // opens (its hint).
  void visit(const TForm& form) override {
    const TermRect frame = cells(form);
    canvas.fill(frame);
    canvas.box(frame, form.Caption());
    std::string help = kKeysHelp;
    for (const TControl* label : link)
      if (!label->Hint.empty()) {
        help = " Enter opens " + label->Hint + " ";
        break;
      }
    const int width = std::min(termTextWidth(help), kTermFormCols - 4);
    canvas.text(frame.bottom() - 1, left + (kTermFormCols - width) / 2, help, help == kKeysHelp ? kTermDim : kTermBold,
                kTermDefault, left + (kTermFormCols - width) / 2 + width);
  }
};
}  // namespace

void termPaintKeysHelp(TermCanvas& canvas, int row, int col, const std::string& help) {
  const int bottom = row + kTermFormRows - 1;
  canvas.hline(bottom, col + 1, kTermFormCols - 2);  // the form's own keys go
  const int width = std::min(termTextWidth(help), kTermFormCols - 4);
  canvas.text(bottom, col + (kTermFormCols - width) / 2, help, kTermDim, kTermDefault,
              col + (kTermFormCols - width) / 2 + width);
}

void termPaintForm(TermCanvas& canvas, int row, int col, const TermFormInput& input) {
  Painter painter(canvas, row, col, input);
  painter.control(input.form());
  if (TComboBox* open = input.openList(); open && open->CanFocus()) painter.openList(*open, painter.cells(*open));
}
