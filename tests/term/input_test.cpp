#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "platform/vcl/term/term_input.h"
#include "platform/vcl/term/term_navigation.h"
#include "tests/term/small_wizard.h"

namespace {

TermKey key(TermKeyKind kind, char32_t c = 0) { return termKey(kind, c); }

class TermInputTest : public ::testing::Test {
 protected:
  TermInputTest() {
    form.Show();
    form.Next->SetFocus();
  }
  std::string focusedName() const { return form.ActiveControl() ? form.ActiveControl()->Name() : ""; }

  SmallWizard form;
  TermFormInput input{form};
};

TEST_F(TermInputTest, TabOrderIsCreationOrderWithALinkAsOneStop) {
  const auto order = termTabOrder(form, input.layout());
  std::vector<std::string> names;
  for (TControl* c : order) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"L186", "Drive", "Format", "< &Back", "&Next >", "Close"}));
  EXPECT_EQ(termLinkGroup(form, input.layout(), *form.Link1), (std::vector<const TControl*>{form.Link1, form.Link2}));
}

TEST_F(TermInputTest, TabAndShiftTabWrapAndSkipWhatCannotTakeTheFocus) {
  form.Back->SetEnabled(false);
  form.Format->Hide();
  const std::pair<TermKeyKind, const char*> steps[] = {
      {TermKeyKind::kTab, "Close"},     {TermKeyKind::kTab, "L186"},      {TermKeyKind::kDown, "Drive"},
      {TermKeyKind::kTab, "&Next >"},   {TermKeyKind::kBackTab, "Drive"}, {TermKeyKind::kBackTab, "L186"},
      {TermKeyKind::kBackTab, "Close"}, {TermKeyKind::kLeft, "&Next >"},
  };
  for (const auto& [kind, expected] : steps) {
    EXPECT_TRUE(input.handle(key(kind)));
    EXPECT_EQ(focusedName(), expected);
  }
}

TEST_F(TermInputTest, FocusOnAControlThatWentAwayMovesOnFromItsPlace) {
  form.Back->SetFocus();
  form.Back->SetEnabled(false);  // as Back on the first page
  EXPECT_FALSE(input.handle(key(TermKeyKind::kEnter)));
  EXPECT_TRUE(form.clicks.empty());
  input.handle(key(TermKeyKind::kTab));
  EXPECT_EQ(focusedName(), "&Next >");
  form.Back->SetEnabled(true);
  form.Back->SetFocus();
  form.Back->SetEnabled(false);
  input.handle(key(TermKeyKind::kBackTab));
  EXPECT_EQ(focusedName(), "Format");
}

TEST_F(TermInputTest, EnterAndSpacePressTheFocusedControl) {
  input.handle(key(TermKeyKind::kEnter));
  form.Close->SetFocus();
  input.handle(key(TermKeyKind::kChar, U' '));
  form.Format->SetFocus();
  input.handle(key(TermKeyKind::kChar, U' '));
  input.handle(key(TermKeyKind::kEnter));
  form.Link1->SetFocus();
  input.handle(key(TermKeyKind::kEnter));
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"&Next >", "Close", "Format on", "Format off", "L186"}));
  EXPECT_EQ(input.focusedLink(), (std::vector<const TControl*>{form.Link1, form.Link2}));
}

TEST_F(TermInputTest, AcceleratorsWithAltOrAlone) {
  input.handle(key(TermKeyKind::kAlt, U'N'));
  input.handle(key(TermKeyKind::kChar, U'b'));
  EXPECT_EQ(focusedName(), "< &Back");
  input.handle(key(TermKeyKind::kAlt, U'f'));
  EXPECT_TRUE(form.Format->Checked());
  EXPECT_EQ(focusedName(), "Format");
  // A disabled button and unknown letters take nothing.
  form.Next->SetEnabled(false);
  EXPECT_FALSE(input.handle(key(TermKeyKind::kAlt, U'n')));
  EXPECT_FALSE(input.handle(key(TermKeyKind::kChar, U'z')));
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"&Next >", "< &Back", "Format on"}));
}

TEST_F(TermInputTest, TheDropDownChoosesWithArrowsLettersAndItsList) {
  form.Drive->SetFocus();
  input.handle(key(TermKeyKind::kDown));
  EXPECT_EQ(form.Drive->Text(), "B:");
  input.handle(key(TermKeyKind::kDown));  // stays on the last item, no change
  input.handle(key(TermKeyKind::kChar, U'a'));
  EXPECT_EQ(form.Drive->Text(), "A:");
  // A letter that is an item goes to the list, not to the Back button.
  input.handle(key(TermKeyKind::kChar, U'b'));
  EXPECT_EQ(form.Drive->Text(), "B:");
  EXPECT_EQ(focusedName(), "Drive");
  // Enter opens the list; Up and Enter choose; Escape closes it unchanged.
  input.handle(key(TermKeyKind::kEnter));
  EXPECT_EQ(input.openList(), form.Drive);
  EXPECT_EQ(input.listHighlight(), 1);
  input.handle(key(TermKeyKind::kUp));
  input.handle(key(TermKeyKind::kEnter));
  EXPECT_EQ(input.openList(), nullptr);
  EXPECT_EQ(form.Drive->Text(), "A:");
  input.handle(key(TermKeyKind::kChar, U' '));
  input.handle(key(TermKeyKind::kDown));
  input.handle(key(TermKeyKind::kEscape));
  EXPECT_EQ(input.openList(), nullptr);
  EXPECT_EQ(form.Drive->Text(), "A:");
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"Drive=B:", "Drive=A:", "Drive=B:", "Drive=A:"}));
}

TEST_F(TermInputTest, EscapeAndCtrlCAskTheForm) {
  input.handle(key(TermKeyKind::kEscape));
  input.handle(key(TermKeyKind::kCtrlC));
  EXPECT_TRUE(form.Visible());
  form.allowClose = true;
  input.handle(key(TermKeyKind::kCtrlC));
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"CloseQuery", "CloseQuery", "CloseQuery"}));
}

TEST_F(TermInputTest, ADisabledPageTakesNoKeys) {
  form.Drive->SetFocus();  // stays the active control only in name
  form.Page->SetEnabled(false);
  EXPECT_FALSE(input.handle(key(TermKeyKind::kChar, U' ')));
  EXPECT_FALSE(input.handle(key(TermKeyKind::kAlt, U'f')));
  EXPECT_TRUE(form.clicks.empty());
}

}  // namespace
