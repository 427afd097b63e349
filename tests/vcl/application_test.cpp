#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "tests/vcl/pump_hook.h"

namespace {
struct AskingForm : TForm {
  AskingForm() : TForm("AskingForm") {
    ok = new TButton(this, "ok");
    OnShow = [this](TObject*) { ++shows; };
    OnCloseQuery = [this](TObject*, bool& canClose) {
      ++queries;
      canClose = allowClose;
    };
  }
  TButton* ok;
  int shows = 0;
  int queries = 0;
  bool allowClose = false;
};
}  // namespace

TEST(VclApplication, CloseAsksOnCloseQueryWhichCanVeto) {
  AskingForm form;
  form.Show();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(form.shows, 1);
  form.Show();  // already showing: OnShow does not run again
  EXPECT_EQ(form.shows, 1);
  EXPECT_FALSE(form.Close());
  EXPECT_TRUE(form.Visible());
  form.allowClose = true;
  form.UserClose();
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.queries, 2);
}

TEST(VclApplication, RunShowsTheMainFormAndEndsWhenItCloses) {
  Application->Initialize();
  AskingForm* form = nullptr;
  Application->CreateForm(form);
  ASSERT_EQ(Application->MainForm(), form);
  AskingForm* second = nullptr;
  Application->CreateForm(second);
  EXPECT_EQ(Application->MainForm(), form);  // the first form stays the main one

  int pumps = 0;
  ScopedPumpHook hook([&] {
    ++pumps;
    if (pumps == 3) form->UserClose();  // vetoed
    if (pumps == 5) {
      form->allowClose = true;
      form->UserClose();
    }
  });
  Application->Run();
  EXPECT_EQ(pumps, 5);
  EXPECT_EQ(form->shows, 1);
  EXPECT_EQ(form->queries, 2);
  EXPECT_TRUE(Application->Terminated());
  Application->Initialize();  // destroys both forms
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_FALSE(Application->Terminated());
}

TEST(VclApplication, AFrameworkExceptionInAHandlerGoesToTheExceptionBoxAndInputGoesOn) {
  ScriptedMessageBoxes boxes;
  Application->Title = "Tarnwell 1.07";
  AskingForm form;
  form.Show();
  int clicks = 0;
  form.ok->OnClick = [&](TObject*) {
    ++clicks;
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  };
  EXPECT_TRUE(form.ok->UserClick());
  EXPECT_TRUE(form.ok->UserClick());
  EXPECT_EQ(clicks, 2);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot focus a disabled or invisible window.");
  EXPECT_EQ(boxes.shown()[0].caption, "Tarnwell 1.07");
  EXPECT_EQ(boxes.shown()[0].flags & MB_TYPEMASK, MB_OK);
}

TEST(VclApplication, MessageBoxAnswersThroughTheResponder) {
  ScriptedMessageBoxes boxes;
  boxes.answer(IDYES);
  EXPECT_EQ(Application->MessageBox("Stop creating disk?", "Confirm", MB_YESNO), 6);
  EXPECT_EQ(Application->MessageBox("Are you sure you wish to exit?", "Confirm", MB_YESNO), IDNO);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].caption, "Confirm");
  EXPECT_EQ(boxes.shown()[0].flags, 4u);
}
