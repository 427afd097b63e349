#include <gtest/gtest.h>

#include "platform/vcl/term/term_layout.h"
#include "tests/term/small_wizard.h"

namespace {

TEST(TermCaption, TakesOutTheAccelerator) {
  struct Case {
    const char* caption;
    const char* text;
    int accelerator;
    char32_t key;
  } cases[] = {
      {"&Next >", "Next >", 0, U'n'},
      {"< &Back", "< Back", 2, U'b'},
      {"&Format disk while writing.", "Format disk while writing.", 0, U'f'},
      {"Close", "Close", -1, 0},
      {"Fish && &Chips", "Fish & Chips", 7, U'c'},
      {"trailing &", "trailing &", -1, 0},
  };
  for (const Case& c : cases) {
    const TermCaption got = termCaption(c.caption);
    EXPECT_EQ(got.text, c.text) << c.caption;
    EXPECT_EQ(got.accelerator, c.accelerator) << c.caption;
    EXPECT_EQ(got.key, c.key) << c.caption;
  }
}

TEST(TermLayout, PictureGivesUpColumnsUntilTheLongestTextFits) {
  SmallWizard form;
  const TermLayout layout(form);
  const TermRect page = layout.place(*form.Page);
  const TermRect longLine = layout.place(*form.Long);
  const int longWidth = termTextWidth(form.Long->Caption());
  // The text ends inside the frame, and the picture keeps a frame of its own.
  EXPECT_LE(longLine.col + longWidth, kTermFormCols - 1);
  EXPECT_GE(layout.pictureColumns(), 6);
  const TermRect picture = layout.place(*form.Picture);
  EXPECT_EQ(picture.col, 1);
  EXPECT_LE(picture.right(), page.col);
  EXPECT_EQ(page.right(), kTermFormCols - 1);
  // Text starts a little in from the page's left edge, as in the window.
  EXPECT_GT(longLine.col, page.col);
}

TEST(TermLayout, RowsAreSixteenPixelsAndNothingSharesARow) {
  SmallWizard form;
  const TermLayout layout(form);
  EXPECT_EQ(layout.place(*form.Heading).row, 1 + 18 / 16);
  EXPECT_EQ(layout.place(*form.Link1).row + 1, layout.place(*form.Link2).row);
  // The picture ends above the separator, the separator above the buttons,
  // and the buttons stay inside the frame.
  const TermRect picture = layout.place(*form.Picture);
  const TermRect separator = layout.place(*form.Separator);
  const TermRect next = layout.place(*form.Next);
  EXPECT_LE(picture.bottom(), separator.row);
  EXPECT_LT(separator.row, next.row);
  EXPECT_LT(next.row, kTermFormRows - 1);
  EXPECT_EQ(separator.col, 1);
  EXPECT_EQ(separator.right(), kTermFormCols - 1);
  // The three buttons sit side by side without touching each other's text.
  const TermRect back = layout.place(*form.Back);
  const TermRect close = layout.place(*form.Close);
  EXPECT_LE(back.right(), next.col);
  EXPECT_LE(next.right(), close.col);
  EXPECT_GE(next.cols, termContentWidth(*form.Next));
}

TEST(TermLayout, AFormWithoutPictureScalesEvenly) {
  TForm form("Plain");
  form.SetBounds(0, 0, 390, 200);
  auto* label = new TLabel(&form, "Label");
  label->SetBounds(195, 100, 100, 13);
  const TermLayout layout(form);
  EXPECT_EQ(layout.pictureColumns(), 0);
  EXPECT_EQ(layout.place(*label).col, 1 + 195 * 78 / 390);
  EXPECT_EQ(layout.place(*label).row, 1 + 100 / 16);
}

}  // namespace
