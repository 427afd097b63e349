#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "platform/vcl/term/term_box.h"

namespace {

TermKey ch(char32_t c) { return termKey(TermKeyKind::kChar, c); }

TEST(TermBox, YesNoAnswersOnlyWithItsButtons) {
  struct Case {
    std::vector<TermKey> keys;
    int result;
  } cases[] = {
      {{ch(U'y')}, IDYES},
      {{ch(U'N')}, IDNO},
      {{termKey(TermKeyKind::kAlt, U'n')}, IDNO},
      {{termKey(TermKeyKind::kEnter)}, IDYES},  // the first button has the focus
      {{ch(U' ')}, IDYES},
      {{termKey(TermKeyKind::kTab), termKey(TermKeyKind::kEnter)}, IDNO},
      {{termKey(TermKeyKind::kRight), termKey(TermKeyKind::kLeft), termKey(TermKeyKind::kEnter)}, IDYES},
      {{termKey(TermKeyKind::kBackTab), ch(U' ')}, IDNO},
      // Escape, Ctrl-C and other letters leave the question open.
      {{termKey(TermKeyKind::kEscape), termKey(TermKeyKind::kCtrlC), ch(U'x'), ch(U'y')}, IDYES},
  };
  for (const Case& c : cases) {
    TermBox box("Stop creating disk?", "Confirm", MB_YESNO);
    int result = 0;
    for (const TermKey& key : c.keys) {
      ASSERT_EQ(result, 0) << "answered before the last key";
      result = box.handle(key);
    }
    EXPECT_EQ(result, c.result);
  }
}

TEST(TermBox, OkBoxesCloseOnEscapeAndCtrlC) {
  for (TermKeyKind kind : {TermKeyKind::kEscape, TermKeyKind::kCtrlC, TermKeyKind::kEnter}) {
    TermBox box("Error writing.  Please try another disk.", "Error", MB_OK);
    EXPECT_EQ(box.handle(termKey(kind)), IDOK);
  }
  TermBox okCancel("Go on?", "Confirm", MB_OKCANCEL);
  EXPECT_EQ(okCancel.handle(termKey(TermKeyKind::kEscape)), IDCANCEL);
}

TEST(TermBox, PaintsCaptionTextAndButtonsCentred) {
  TermCanvas canvas(24, 80);
  TermBox box("Are you sure you wish to exit?", "Confirm", MB_YESNO);
  box.paint(canvas);
  const TermRect r = box.place(canvas);
  EXPECT_EQ(r.col, (80 - r.cols) / 2);
  EXPECT_NE(canvas.line(r.row).find(" Confirm "), std::string::npos);
  EXPECT_NE(canvas.line(r.row + 2).find("Are you sure you wish to exit?"), std::string::npos);
  const std::string buttons = canvas.line(r.row + 4);
  EXPECT_NE(buttons.find("[ Yes ]  [ No ]"), std::string::npos);
  // The focused Yes is in reverse, with Y underlined; No is not.
  int yesCol = -1;
  for (int col = 0; col < 80; ++col)
    if (canvas.at(r.row + 4, col).ch == U'Y') yesCol = col;
  ASSERT_GE(yesCol, 0);
  EXPECT_TRUE(canvas.at(r.row + 4, yesCol).attr & kTermReverse);
  EXPECT_TRUE(canvas.at(r.row + 4, yesCol).attr & kTermUnderline);
  EXPECT_FALSE(canvas.at(r.row + 4, yesCol + 8).attr & kTermReverse);
}

TEST(TermBox, LongTextWrapsInsideTheScreenAndTabsLineUp) {
  TermCanvas canvas(24, 80);
  const std::string path(120, 'q');
  TermBox box("Module:\tccf_open\nFile:\t" + path +
                  "\nThe words of a long line wrap at blanks rather than in the middle of a word.",
              "Error", MB_OK);
  box.paint(canvas);
  const TermRect r = box.place(canvas);
  EXPECT_GE(r.col, 0);
  EXPECT_LE(r.right(), 80);
  EXPECT_NE(canvas.line(r.row + 2).find("Module: ccf_open"), std::string::npos);
  EXPECT_NE(canvas.line(r.row + 3).find("File:"), std::string::npos);
  // The path has no blank to break at: it is cut where the line is full, and
  // every character of it is on the screen.
  int qs = 0;
  for (int row = r.row; row < r.bottom(); ++row)
    for (int col = 0; col < 80; ++col) qs += canvas.at(row, col).ch == U'q';
  EXPECT_EQ(qs, 120);
  EXPECT_NE(canvas.line(r.row + 4).find(std::string(r.cols - 4, 'q')), std::string::npos);
  for (int row = r.row; row < r.bottom(); ++row) {
    const std::string line = canvas.line(row);
    EXPECT_EQ(line.find("midd le"), std::string::npos);
  }
}

}  // namespace

TEST(TermBox, TheFooterShowsOnlyTheKeysThatWorkInTheBox) {
  // A question wants one of its buttons: Escape does nothing there.
  EXPECT_EQ(TermBox("Are you sure you wish to exit?", "Confirm", MB_YESNO).keysHelp().find("Esc"), std::string::npos);
  EXPECT_EQ(TermBox("Stop creating disk?", "Confirm", MB_YESNO).keysHelp().find("Esc"), std::string::npos);
  EXPECT_NE(TermBox("Error writing.", "Error", MB_OK).keysHelp().find("Esc: close"), std::string::npos);
  EXPECT_NE(TermBox("x", "y", MB_OKCANCEL).keysHelp().find("Esc: close"), std::string::npos);
}
