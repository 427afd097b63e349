// Where a form's controls go in a text terminal. A form is drawn as a framed
// window of 80 x 24 cells (its client area inside the frame); rows are 16
// pixels each. A picture at the form's left edge keeps its place as an empty
// frame but gives up columns, until every text right of it fits the width it
// has in the window: text in a proportional font is far narrower per
// character than a terminal cell, so an even scale would not fit it.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/term/term_canvas.h"

class TControl;
class TForm;

constexpr int kTermFormRows = 24;
constexpr int kTermFormCols = 80;
constexpr int kTermRowPixels = 16;

class TermLayout {
 public:
  // Measures the form as it stands (its size and every caption, hidden
  // pages included), so that the layout stays put while captions change.
  explicit TermLayout(const TForm& form);

  // Cells of a control on the form's canvas of kTermFormRows x
  // kTermFormCols, the frame at its edges. Labels, buttons, check boxes,
  // drop-down lists and progress bars take one row.
  TermRect place(const TControl& control) const;
  // The cell of a point of the client area.
  int row(int y) const;
  int column(int x) const;
  // Columns of the picture strip at the left edge (0 when there is none).
  int pictureColumns() const { return pictureCols_; }

 private:
  int width_, height_;   // client area in pixels
  int pictureEdge_ = 0;  // right edge of the picture strip in pixels
  int pictureCols_ = 0;
};

// The text a control shows in the terminal, with the accelerator ('&x' shows
// x, '&&' shows '&') taken out.
struct TermCaption {
  std::string text;
  int accelerator = -1;  // index of the accelerator character in text, or -1
  char32_t key = 0;      // the accelerator character, lower case
};
TermCaption termCaption(const std::string& caption);

// The width in cells that a control's content needs.
int termContentWidth(const TControl& control);
