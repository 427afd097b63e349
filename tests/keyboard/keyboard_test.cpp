#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "platform/vcl/keyboard.h"
#include "platform/vcl/stdctrls.h"
#include "tests/term/small_wizard.h"

namespace {

// The keys of each kind of box: the buttons in order, the one with the
// focus, and what Escape (and the close box) and nobody answer.
TEST(BoxKeys, EachBoxTypeHasItsButtonsDefaultAndEscape) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int defaultResult, escape, unanswered;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL, IDCANCEL},
      {MB_YESNO, {IDYES, IDNO}, IDYES, 0, IDNO},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES, IDCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0, IDABORT},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0, IDNO},
      {MB_OK | MB_DEFBUTTON3, {IDOK}, IDOK, IDOK, IDOK},  // no third button: the first
      {MB_OKCANCEL | MB_ICONSTOP, {IDOK, IDCANCEL}, IDOK, IDCANCEL, IDCANCEL},
  };
  for (const Case& c : cases) {
    const VclBoxKeys keys = vclBoxKeys(c.flags);
    std::vector<int> buttons;
    for (const VclBoxButton& b : keys.buttons) buttons.push_back(b.result);
    EXPECT_EQ(buttons, c.buttons) << c.flags;
    EXPECT_EQ(keys.buttons.at(keys.defaultIndex).result, c.defaultResult) << c.flags;
    EXPECT_EQ(keys.escape, c.escape) << c.flags;
    EXPECT_EQ(keys.unanswered, c.unanswered) << c.flags;
  }
}

TEST(BoxKeys, LettersPressTheirButtonsOnly) {
  EXPECT_EQ(vclBoxAccelerator(MB_YESNO, U'y'), IDYES);
  EXPECT_EQ(vclBoxAccelerator(MB_YESNO, U'N'), IDNO);
  EXPECT_EQ(vclBoxAccelerator(MB_RETRYCANCEL, U'r'), IDRETRY);
  EXPECT_EQ(vclBoxAccelerator(MB_OKCANCEL, U'o'), 0);  // "OK" marks no letter
  EXPECT_EQ(vclBoxAccelerator(MB_YESNO, U'x'), 0);
  EXPECT_EQ(vclAcceleratorOf("Save && &Quit"), U'q');
  EXPECT_EQ(vclAcceleratorOf("R&&D"), 0u);
  EXPECT_EQ(vclAcceleratorOf("trailing&"), 0u);
}

// Nobody to ask: the application answers as the table says.
TEST(BoxKeys, TheApplicationWithoutRendererTakesTheUnansweredButton) {
  ASSERT_EQ(Application->Renderer(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Application->MessageBox("Go on?", "Confirm", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(Application->MessageBox("Go on?", "Confirm", MB_YESNO), IDNO);
  EXPECT_EQ(Application->MessageBox("Go on?", "Confirm", MB_RETRYCANCEL), IDCANCEL);
  testing::internal::GetCapturedStderr();
}

// A key on the form as a renderer takes it: what it means, then done.
VclKeyEffect pressKey(TForm& form, VclKey key, char32_t letter = 0) {
  const VclKeyAction action = vclFormKeyAction(form, key, letter);
  vclDoFormKeyAction(form, action);
  return action.effect;
}

class FormKeys : public ::testing::Test {
 protected:
  FormKeys() { form.Show(); }
  SmallWizard form;
};

TEST_F(FormKeys, EnterPressesTheFocusedButtonElseTheDefault) {
  form.Next->Default = true;
  form.Back->SetFocus();
  EXPECT_EQ(pressKey(form, VclKey::kEnter), VclKeyEffect::kPress);
  form.Format->SetFocus();  // a check box toggles
  pressKey(form, VclKey::kEnter);
  form.Link1->SetFocus();  // a link is pressed
  pressKey(form, VclKey::kEnter);
  form.SetActiveControl(nullptr);  // nothing focused: the default button
  pressKey(form, VclKey::kEnter);
  EXPECT_EQ(form.ActiveControl(), form.Next);
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"< &Back", "Format on", "L186", "&Next >"}));
}

TEST_F(FormKeys, EnterOnAListOpensItAndOnWhatCannotTakeInputDoesNothing) {
  form.Next->Default = true;
  form.Drive->SetFocus();
  const VclKeyAction list = vclFormKeyAction(form, VclKey::kEnter);
  EXPECT_EQ(list.effect, VclKeyEffect::kOpenList);
  EXPECT_EQ(list.control, form.Drive);
  EXPECT_FALSE(vclDoFormKeyAction(form, list));  // the renderer opens it
  // A focused button that went away keeps Enter: the default is not pressed.
  form.Back->SetFocus();
  form.Back->SetEnabled(false);
  EXPECT_EQ(pressKey(form, VclKey::kEnter), VclKeyEffect::kNothing);
  // Nothing focused and the default disabled: nothing.
  form.SetActiveControl(nullptr);
  form.Next->SetEnabled(false);
  EXPECT_EQ(pressKey(form, VclKey::kEnter), VclKeyEffect::kNothing);
  EXPECT_TRUE(form.clicks.empty());
}

TEST_F(FormKeys, EscapePressesTheCancelButtonOrClosesAFormWithout) {
  EXPECT_EQ(pressKey(form, VclKey::kEscape), VclKeyEffect::kCloseBox);
  form.Close->Cancel = true;
  EXPECT_EQ(pressKey(form, VclKey::kEscape), VclKeyEffect::kPress);
  form.Close->SetEnabled(false);  // a disabled cancel button: nothing, and no close
  EXPECT_EQ(pressKey(form, VclKey::kEscape), VclKeyEffect::kNothing);
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"CloseQuery", "Close"}));
}

TEST_F(FormKeys, TabAndAcceleratorsFollowCreationOrderAndCaptions) {
  form.Back->SetFocus();
  pressKey(form, VclKey::kTab);
  EXPECT_EQ(form.ActiveControl(), form.Next);
  pressKey(form, VclKey::kBackTab);
  EXPECT_EQ(form.ActiveControl(), form.Back);
  EXPECT_EQ(pressKey(form, VclKey::kAccelerator, U'F'), VclKeyEffect::kPress);
  EXPECT_EQ(form.ActiveControl(), form.Format);
  form.Page->Hide();  // a hidden page's letters are gone
  EXPECT_EQ(pressKey(form, VclKey::kAccelerator, U'f'), VclKeyEffect::kNothing);
  form.Next->SetEnabled(false);
  EXPECT_EQ(pressKey(form, VclKey::kAccelerator, U'n'), VclKeyEffect::kNothing);
  EXPECT_EQ(form.clicks, (std::vector<std::string>{"Format on"}));
}

}  // namespace
