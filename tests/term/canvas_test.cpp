#include <gtest/gtest.h>

#include "platform/vcl/term/term_canvas.h"

namespace {

TEST(TermCanvas, TextStopsAtTheLimitAndAtTheEdge) {
  TermCanvas canvas(2, 10);
  EXPECT_EQ(canvas.text(0, 2, "abcdefgh", 0, kTermDefault, 6), 4);
  EXPECT_EQ(canvas.line(0), "  abcd");
  EXPECT_EQ(canvas.text(1, 7, "xyz12"), 3);
  EXPECT_EQ(canvas.line(1), "       xyz");
  // Nothing is written outside the grid.
  canvas.text(-1, 0, "zz");
  canvas.text(5, 0, "zz");
  canvas.put(0, -1, U'q');
  canvas.put(0, 10, U'q');
  EXPECT_EQ(canvas.line(0), "  abcd");
}

TEST(TermCanvas, ControlCharactersAndBrokenSequencesShowAsQuestionMarks) {
  TermCanvas canvas(1, 20);
  canvas.text(0, 0, "a\tb\x1b[2Jc\xC3(d\xE2\x82\xAC\xF0\x9F");
  EXPECT_EQ(canvas.line(0), "a?b?[2Jc?(d\xE2\x82\xAC??");
}

TEST(TermCanvas, BoxesCarryTheirTitleInTheTopEdge) {
  TermCanvas canvas(4, 16);
  canvas.box({0, 0, 4, 16}, "Confirm");
  EXPECT_EQ(canvas.line(0), "┌── Confirm ───┐");
  EXPECT_EQ(canvas.line(1), "│              │");
  EXPECT_EQ(canvas.line(3), "└──────────────┘");
  EXPECT_EQ(canvas.at(0, 4).attr & kTermBold, kTermBold);
}

}  // namespace
