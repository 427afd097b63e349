#include "platform/vcl/term/term_layout.h"

#include <algorithm>
#include <cctype>

#include "platform/vcl/forms.h"
#include "platform/vcl/term/term_kinds.h"

namespace {
constexpr int kInnerCols = kTermFormCols - 2;
constexpr int kInnerRows = kTermFormRows - 2;
constexpr int kMinPictureCols = 6;

// The control's left and top edges in the form's client area.
void clientPlace(const TControl& control, int& x, int& y) {
  x = control.Left();
  y = control.Top();
  for (const TControl* p = control.Parent(); p && p->Parent(); p = p->Parent()) {
    x += p->Left();
    y += p->Top();
  }
}

template <class F>
void eachControl(const TControl& parent, const F& f) {
  for (const auto& child : parent.Controls()) {
    f(*child);
    eachControl(*child, f);
  }
}
}  // namespace

TermCaption termCaption(const std::string& caption) {
  TermCaption out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && out.accelerator < 0) {
        out.accelerator = termTextWidth(out.text);
        out.key = static_cast<char32_t>(std::tolower(static_cast<unsigned char>(caption[i])));
      }
    }
    out.text += caption[i];
  }
  return out;
}

int termContentWidth(const TControl& control) { return termKindTraits(control).contentWidth; }

TermLayout::TermLayout(const TForm& form) : width_(std::max(form.Width(), 1)), height_(std::max(form.Height(), 1)) {
  for (const auto& child : form.Controls())
    if (termKindTraits(*child).picture && child->Left() <= 0)
      pictureEdge_ = std::max(pictureEdge_, child->Left() + child->Width());
  if (pictureEdge_ <= 0 || pictureEdge_ >= width_) {
    pictureEdge_ = 0;
    return;
  }
  // The columns right of the picture that every text there needs: a text
  // starting dx pixels into a strip of span pixels, drawn over b columns,
  // starts at dx * b / span and must end by b.
  const int span = width_ - pictureEdge_;
  int needed = 0;
  eachControl(form, [&](const TControl& control) {
    const int width = termContentWidth(control);
    if (width == 0) return;
    int x, y;
    clientPlace(control, x, y);
    const int dx = x - pictureEdge_;
    if (dx < 0 || dx >= span) return;
    needed = std::max(needed, (width * span + (span - dx) - 1) / (span - dx));
  });
  const int even = pictureEdge_ * kInnerCols / width_;
  pictureCols_ = std::clamp(kInnerCols - needed, std::min(kMinPictureCols, even), even);
}

int TermLayout::row(int y) const { return std::clamp(y / kTermRowPixels, 0, kInnerRows - 1) + 1; }

int TermLayout::column(int x) const {
  int col;
  if (pictureEdge_ == 0) {
    col = x * kInnerCols / width_;
  } else if (x < pictureEdge_) {
    col = x * pictureCols_ / pictureEdge_;
  } else {
    col = pictureCols_ + (x - pictureEdge_) * (kInnerCols - pictureCols_) / (width_ - pictureEdge_);
  }
  return std::clamp(col, 0, kInnerCols - 1) + 1;
}

TermRect TermLayout::place(const TControl& control) const {
  if (!control.Parent()) return TermRect{0, 0, kTermFormRows, kTermFormCols};
  int x, y;
  clientPlace(control, x, y);
  TermRect r;
  r.row = row(y);
  r.col = column(x);
  const int bottom = termKindTraits(control).oneRow ? r.row + 1 : std::max(r.row + 1, row(y + control.Height()));
  // A control ends before the cell its right or bottom edge falls in, so
  // that neighbours do not share a cell; one that reaches within a pixel of
  // the form's right edge (a separator drawn a pixel short) reaches the frame.
  int right = std::max(r.col + 1, column(x + control.Width()));
  if (x + control.Width() >= width_ - 1) right = kTermFormCols - 1;
  r.rows = bottom - r.row;
  r.cols = right - r.col;
  return r;
}
