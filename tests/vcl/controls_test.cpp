#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "platform/win32/shell.h"

namespace {
// Counts the changes a renderer would be told about.
class CountingPeer : public TPeer {
 public:
  explicit CountingPeer(int& count) : count_(count) {}
  void Changed() override { ++count_; }

 private:
  int& count_;
};

struct SmallForm : TForm {
  SmallForm() : TForm("SmallForm") {
    SetFont(TFont{"MS Sans Serif", 11, 0, clWindowText});
    SetColor(clBtnFace);
    page = new TPanel(this, "page");
    page->SetColor(clWhite);
    label = new TLabel(page, "label");
    button = new TButton(page, "button");
    check = new TCheckBox(page, "check");
    combo = new TComboBox(page, "combo");
    bar = new TProgressBar(page, "bar");
    Show();  // input reaches only a form that shows
  }
  TPanel* page;
  TLabel* label;
  TButton* button;
  TCheckBox* check;
  TComboBox* combo;
  TProgressBar* bar;
};
}  // namespace

TEST(VclControls, ChildrenTakeTheirParentsFontAndColourAndListInCreationOrder) {
  SmallForm form;
  EXPECT_EQ(form.label->Color(), clWhite);
  EXPECT_EQ(form.label->Font().Name, "MS Sans Serif");
  EXPECT_EQ(form.label->Font().Height, 11);
  ASSERT_EQ(form.page->Controls().size(), 5u);
  EXPECT_EQ(form.page->Controls()[0].get(), form.label);
  EXPECT_EQ(form.page->Controls()[4].get(), form.bar);
  EXPECT_EQ(form.bar->ParentForm(), &form);
  TForm hidden("hidden");
  EXPECT_FALSE(hidden.Visible());  // a form shows only when asked
  auto* button = new TButton(&hidden, "button");
  EXPECT_FALSE(button->UserClick());
}

TEST(VclControls, APeerHearsOfEveryChangeButNotOfSettingTheSameValue) {
  SmallForm form;
  int changes = 0;
  form.check->SetPeer(std::make_unique<CountingPeer>(changes));
  form.check->SetChecked(true);
  form.check->SetChecked(true);
  form.check->SetEnabled(false);
  form.check->SetCaption("&Format");
  form.check->SetCaption("&Format");
  form.check->SetBounds(1, 2, 3, 4);
  EXPECT_EQ(changes, 4);
}

TEST(VclControls, UserInputReachesOnlyVisibleEnabledControls) {
  SmallForm form;
  int clicks = 0;
  form.button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, form.button);
    ++clicks;
  };
  EXPECT_TRUE(form.button->UserClick());
  form.button->SetEnabled(false);
  EXPECT_FALSE(form.button->UserClick());
  form.button->SetEnabled(true);
  form.page->SetVisible(false);  // a hidden page hides its controls
  EXPECT_FALSE(form.button->UserClick());
  form.page->SetVisible(true);
  form.page->SetEnabled(false);
  EXPECT_FALSE(form.button->UserClick());
  EXPECT_EQ(clicks, 1);
  // A program's Click fires whatever the state, as the framework's does.
  form.button->Click();
  EXPECT_EQ(clicks, 2);
}

TEST(VclControls, AUserClickTogglesACheckBoxBeforeItsHandlerRuns) {
  SmallForm form;
  std::vector<bool> seen;
  form.check->OnClick = [&](TObject*) { seen.push_back(form.check->Checked()); };
  form.check->UserClick();
  form.check->UserClick();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  form.check->SetChecked(true);  // a program's change fires nothing
  EXPECT_EQ(seen.size(), 2u);
}

TEST(VclControls, ADropDownListsTextIsItsSelectedItem) {
  SmallForm form;
  form.combo->SetItems({"A:", "B:"});
  EXPECT_EQ(form.combo->Text(), "");
  form.combo->SetItemIndex(1);
  EXPECT_EQ(form.combo->Text(), "B:");
  form.combo->SetItemIndex(2);  // out of range selects nothing
  EXPECT_EQ(form.combo->ItemIndex(), -1);
  EXPECT_EQ(form.combo->Text(), "");
  int changes = 0;
  form.combo->OnChange = [&](TObject*) { ++changes; };
  EXPECT_TRUE(form.combo->UserSelect(0));
  EXPECT_EQ(form.combo->Text(), "A:");
  EXPECT_EQ(changes, 1);
}

TEST(VclControls, FocusGoesOnlyToVisibleEnabledControls) {
  SmallForm form;
  form.button->SetFocus();
  EXPECT_TRUE(form.button->Focused());
  EXPECT_EQ(form.ActiveControl(), form.button);
  form.check->SetEnabled(false);
  EXPECT_THROW(form.check->SetFocus(), EInvalidOperation);
  form.page->SetVisible(false);
  EXPECT_THROW(form.combo->SetFocus(), EInvalidOperation);
  EXPECT_TRUE(form.button->Focused());
}

TEST(VclControls, ADisabledFocusedControlPassesTheFocusToNoOtherAndTabMovesOnFromIt) {
  SmallForm form;
  auto* second = new TButton(form.page, "second");
  form.button->SetFocus();
  form.button->SetEnabled(false);
  // The focus stays where it was and takes no input there.
  EXPECT_EQ(form.ActiveControl(), form.button);
  EXPECT_FALSE(form.button->UserClick());
  // Tab goes on from the disabled control's place, skipping what cannot
  // take the focus, and wraps around; Shift-Tab goes the other way.
  form.combo->SetEnabled(false);
  EXPECT_EQ(form.FindNextControl(form.button, true), form.check);
  EXPECT_EQ(form.FindNextControl(form.check, true), second);
  EXPECT_EQ(form.FindNextControl(second, true), form.check);
  EXPECT_EQ(form.FindNextControl(form.button, false), second);
  EXPECT_EQ(form.FindNextControl(nullptr, true), form.check);
  EXPECT_EQ(form.FindNextControl(nullptr, false), second);
  // Labels and bars are no tab stops; with nothing to take it, no control.
  form.page->SetVisible(false);
  EXPECT_EQ(form.FindNextControl(form.button, true), nullptr);
}

TEST(VclControls, ProgressBarKeepsItsRangeAndTakesItsColourByMessage) {
  SmallForm form;
  form.bar->SetRange(0, 100);
  form.bar->SetPosition(150);
  EXPECT_EQ(form.bar->Position(), 100);
  form.bar->SetPosition(-3);
  EXPECT_EQ(form.bar->Position(), 0);
  EXPECT_EQ(form.bar->BarColor(), CLR_DEFAULT);
  EXPECT_EQ(SendMessageA(form.bar->Handle(), 0x0409, 0, 0x00FF0000), static_cast<LRESULT>(CLR_DEFAULT));
  EXPECT_EQ(form.bar->BarColor(), 0x00FF0000u);
  EXPECT_EQ(SendMessageA(form.bar->Handle(), 0x0409, 0, 0x000000FF), 0x00FF0000);
  // Other controls know no messages; a handle that names nothing answers 0.
  EXPECT_EQ(SendMessageA(form.label->Handle(), 0x0409, 0, 1), 0);
  void* gone = nullptr;
  {
    SmallForm other;
    gone = other.bar->Handle();
  }
  EXPECT_EQ(SendMessageA(gone, 0x0409, 0, 1), 0);
}

TEST(VclControls, APictureSizesAnAutoSizedImage) {
  static const char* const xpm[] = {"3 2 1 1", "a c #000000", "aaa", "aaa"};
  SmallForm form;
  auto* image = new TImage(&form, "image");
  image->AutoSize = true;
  image->SetPicture(TPicture{xpm});
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(image->Height(), 2);
}
