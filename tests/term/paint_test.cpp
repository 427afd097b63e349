#include <gtest/gtest.h>

#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_input.h"
#include "platform/vcl/term/term_paint.h"
#include "tests/term/small_wizard.h"

namespace {

class TermPaintTest : public ::testing::Test {
 protected:
  TermPaintTest() {
    form.SetCaption("Tarnwell 1.07");
    form.Show();
    form.Next->SetFocus();
  }
  TermCanvas paint() {
    TermFormInput input(form);
    return paint(input);
  }
  TermCanvas paint(const TermFormInput& input) {
    TermCanvas canvas(kTermFormRows, kTermFormCols);
    termPaintForm(canvas, 0, 0, input);
    return canvas;
  }
  // The row and column where text starts, or -1.
  static std::pair<int, int> find(const TermCanvas& canvas, const std::string& text) {
    for (int row = 0; row < canvas.rows(); ++row) {
      const std::u32string line = termDecode(canvas.line(row));
      const size_t at = line.find(termDecode(text));
      if (at != std::u32string::npos) return {row, static_cast<int>(at)};
    }
    return {-1, -1};
  }

  SmallWizard form;
};

TEST_F(TermPaintTest, FrameCaptionPageTextAndButtons) {
  const TermCanvas canvas = paint();
  EXPECT_NE(canvas.line(0).find(" Tarnwell 1.07 "), std::string::npos);
  EXPECT_EQ(canvas.at(0, 0).ch, kTermULCorner);
  EXPECT_EQ(canvas.at(kTermFormRows - 1, kTermFormCols - 1).ch, kTermLRCorner);
  EXPECT_NE(canvas.line(kTermFormRows - 1).find("Esc: close"), std::string::npos);
  for (const char* text :
       {"Please select the floppy drive", "problems, or feedback please email us and we will do our best", "[ A:   v]",
        "[ ] Format disk while writing.", "[ < Back ]", "[ Next > ]", "[ Close ]"})
    EXPECT_GE(find(canvas, text).first, 0) << text;
  // The separator meets the frame with tees; the picture is an empty frame.
  const int separator = find(canvas, "├").first;
  ASSERT_GT(separator, 0);
  EXPECT_EQ(canvas.at(separator, kTermFormCols - 1).ch, kTermRTee);
  EXPECT_EQ(canvas.at(1, 1).ch, kTermULCorner);
}

TEST_F(TermPaintTest, FocusDisabledAcceleratorsAndLinks) {
  form.Back->SetEnabled(false);
  TermCanvas canvas = paint();
  const auto next = find(canvas, "[ Next > ]");
  const auto back = find(canvas, "[ < Back ]");
  EXPECT_TRUE(canvas.at(next.first, next.second).attr & kTermReverse);
  EXPECT_TRUE(canvas.at(next.first, next.second + 2).attr & kTermUnderline);  // N
  EXPECT_FALSE(canvas.at(next.first, next.second + 3).attr & kTermUnderline);
  EXPECT_TRUE(canvas.at(back.first, back.second).attr & kTermDim);
  EXPECT_FALSE(canvas.at(back.first, back.second + 4).attr & kTermUnderline);  // no accelerator when disabled
  // Both lines of the focused link are in reverse; link text is underlined.
  form.Link1->SetFocus();
  canvas = paint();
  const auto link1 = find(canvas, "PLEASE click");
  const auto link2 = find(canvas, "sections in the manual.");
  EXPECT_TRUE(canvas.at(link1.first, link1.second).attr & kTermReverse);
  EXPECT_TRUE(canvas.at(link2.first, link2.second).attr & kTermReverse);
  EXPECT_FALSE(canvas.at(next.first, next.second).attr & kTermReverse);
  // The bottom edge shows where the link goes instead of the keys.
  EXPECT_NE(canvas.line(kTermFormRows - 1).find("Enter opens https://www.example.com/manual.html"), std::string::npos);
  EXPECT_EQ(canvas.line(kTermFormRows - 1).find("Esc: close"), std::string::npos);
}

TEST_F(TermPaintTest, ProgressBarFillsToItsPosition) {
  TermFormInput input(form);
  const TermRect r = input.layout().place(*form.Bar);
  for (int position : {0, 50, 100}) {
    form.Bar->SetPosition(position);
    const TermCanvas canvas = paint(input);
    const std::string percent = std::to_string(position) + "%";
    EXPECT_EQ(find(canvas, percent).first, r.row) << percent;
    int filled = 0, inner = 0;
    for (int col = r.col + 1; col < r.right() - 1; ++col, ++inner)
      filled += (canvas.at(r.row, col).attr & kTermReverse) != 0;
    EXPECT_EQ(filled, inner * position / 100) << percent;
    EXPECT_EQ(canvas.at(r.row, r.col).ch, U'[');
    EXPECT_EQ(canvas.at(r.row, r.right() - 1).ch, U']');
  }
}

TEST_F(TermPaintTest, CheckBoxAndTheOpenListOverIt) {
  form.Format->SetChecked(true);
  TermFormInput input(form);
  EXPECT_GE(find(paint(input), "[x] Format disk while writing.").first, 0);
  form.Drive->SetFocus();
  input.handle(termKey(TermKeyKind::kDown));
  input.handle(termKey(TermKeyKind::kEnter));  // opens the list on B:
  const TermCanvas canvas = paint(input);
  const TermRect combo = input.layout().place(*form.Drive);
  EXPECT_NE(canvas.line(combo.row).find("[ B:   v]"), std::string::npos);
  const std::string a = canvas.line(combo.row + 2), b = canvas.line(combo.row + 3);
  EXPECT_NE(a.find("│ A:"), std::string::npos) << a;
  EXPECT_NE(b.find("│ B:"), std::string::npos) << b;
  EXPECT_FALSE(canvas.at(combo.row + 2, combo.col + 2).attr & kTermReverse);
  EXPECT_TRUE(canvas.at(combo.row + 3, combo.col + 2).attr & kTermReverse);
  EXPECT_EQ(find(canvas, "[x] Format").first, -1);
  input.handle(termKey(TermKeyKind::kEscape));
  EXPECT_GE(find(paint(input), "[x] Format disk while writing.").first, 0);
}

TEST_F(TermPaintTest, HiddenControlsAndFormsPaintNothing) {
  form.Page->Hide();
  TermCanvas canvas = paint();
  EXPECT_EQ(find(canvas, "Please select").first, -1);
  EXPECT_EQ(find(canvas, "50%").first, -1);
  form.Hide();
  canvas = paint();
  for (int row = 0; row < canvas.rows(); ++row) EXPECT_EQ(canvas.line(row), "");
}

}  // namespace
