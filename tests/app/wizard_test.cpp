// The wizard's pages, buttons, questions on close and links, headless.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/hooks/program_hooks.h"
#include "app/mainform.h"
#include "app/program.h"
#include "app/settings.h"
#include "platform/vcl/application.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/vcl/sysutils.h"
#include "platform/win32/shell.h"
#include "tests/common/temp_dir.h"
#include "tests/vcl/pump_hook.h"

namespace {
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramHooks();
    Application->Title = "Tarnwell 1.07";
    form.Show();
  }

  // The page panel that shows, by page number; 0 when not exactly one does.
  int visiblePage() const {
    const TPanel* pages[] = {form.Panel1, form.Panel3, form.Panel4, form.Panel5};
    int shown = 0;
    for (int i = 0; i < 4; ++i) {
      if (!pages[i]->Visible()) continue;
      if (shown) return 0;
      shown = i + 1;
    }
    return shown;
  }

  ScriptedMessageBoxes boxes;
  TFMainform form;
};

const char* const kExitQuestion = "Are you sure you wish to exit?";
const char* const kStopQuestion = "Stop creating disk?";
}  // namespace

TEST_F(Wizard, ShowingTheFormBringsUpTheWelcomePage) {
  EXPECT_EQ(form.FPage, 1);
  EXPECT_EQ(visiblePage(), 1);
  EXPECT_FALSE(form.BBack->Enabled());
  EXPECT_TRUE(form.BNext->Enabled());
  EXPECT_TRUE(form.BNext->Focused());
  EXPECT_TRUE(form.BCancel->Enabled());
  EXPECT_EQ(form.Caption(), "Tarnwell 1.07");
  EXPECT_EQ(form.CBDrive->Text().substr(0, 4), "A:  ");
  EXPECT_FALSE(form.CBFormat->Checked());
  EXPECT_EQ(form.PBStatus->BarColor(), 0x00FF0000u);  // pure blue
  EXPECT_FALSE(form.FBusy);
  EXPECT_FALSE(form.FStopRequested);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Wizard, TheLayoutKeepsItsPlacesAndTexts) {
  EXPECT_EQ(form.Width(), 496);
  EXPECT_EQ(form.Height(), 356);
  EXPECT_EQ(form.Position, poScreenCenter);
  EXPECT_EQ(form.BorderStyle, bsSingle);
  EXPECT_EQ(form.BorderIcons, unsigned{biSystemMenu});
  EXPECT_EQ(form.Image1->Width(), 163);
  EXPECT_EQ(form.Image1->Height(), 313);
  struct Place {
    TControl* control;
    int left, top, width, height;
    const char* caption;
  } places[] = {
      {form.BBack, 251, 325, 74, 22, "< &Back"},
      {form.BNext, 325, 325, 74, 22, "&Next >"},
      {form.BCancel, 411, 325, 74, 22, "Close"},
      {form.PMisc1, -4, 312, 499, 2, ""},
      {form.Label19, 13, 325, 161, 23, "Hollinex"},
      {form.Panel1, 163, 0, 333, 312, ""},
      {form.Panel5, 163, 0, 333, 312, ""},
      {form.CBDrive, 16, 147, 301, 21, ""},
      {form.CBFormat, 17, 173, 139, 17, "&Format disk while writing."},
      {form.PMisc2, 16, 94, 301, 18, ""},
      {form.PBStatus, 1, 1, 299, 16, ""},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.control->Name());
    EXPECT_EQ(p.control->Left(), p.left);
    EXPECT_EQ(p.control->Top(), p.top);
    EXPECT_EQ(p.control->Width(), p.width);
    EXPECT_EQ(p.control->Height(), p.height);
    EXPECT_EQ(p.control->Caption(), p.caption);
  }
  EXPECT_EQ(form.Label11->Caption(), std::string("Please visit our website at ") + kWebSiteAddress);
  EXPECT_EQ(form.Label1->Top(), 186);
  EXPECT_EQ(form.Label24->Top(), 281);
  EXPECT_TRUE(form.Label1->Font().Style & fsBold);
  EXPECT_EQ(form.Label22->Font().Color, clBlue);
  EXPECT_EQ(form.Label13->Cursor(), crHandPoint);
  EXPECT_EQ(form.BNext->Font().Name, "Tahoma");
  EXPECT_EQ(form.LDriveHeading1->Font().Height, 19);
  // Tab order: the pages, then Back, Next and Close; CBDrive before CBFormat.
  const auto& children = form.Controls();
  EXPECT_EQ(children[children.size() - 3].get(), form.BBack);
  EXPECT_EQ(children[children.size() - 2].get(), form.BNext);
  EXPECT_EQ(children[children.size() - 1].get(), form.BCancel);
  const auto& drivePage = form.Panel3->Controls();
  const auto at = [&](TControl* c) {
    return std::find_if(drivePage.begin(), drivePage.end(), [c](const auto& p) { return p.get() == c; });
  };
  EXPECT_LT(at(form.CBDrive), at(form.CBFormat));
}

TEST_F(Wizard, NextAndBackWalkBetweenTheFirstTwoPages) {
  ASSERT_TRUE(form.BNext->UserClick());
  EXPECT_EQ(form.FPage, 2);
  EXPECT_EQ(visiblePage(), 2);
  EXPECT_TRUE(form.BNext->Enabled());
  EXPECT_TRUE(form.BBack->Enabled());
  ASSERT_TRUE(form.BBack->UserClick());
  EXPECT_EQ(form.FPage, 1);
  EXPECT_EQ(visiblePage(), 1);
  EXPECT_FALSE(form.BBack->Enabled());
  // Back is disabled on page 1; its handler would keep page 1 all the same.
  EXPECT_FALSE(form.BBack->UserClick());
  form.BBackClick(form.BBack);
  EXPECT_EQ(form.FPage, 1);
  EXPECT_EQ(visiblePage(), 1);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Wizard, ClosingOnTheFirstTwoPagesAsksWhetherToExit) {
  struct Case {
    int page;
    bool closeBox;  // the window's close box, else the Close button
    int answer;
  } cases[] = {
      {1, false, IDNO},  {1, true, IDNO},  {2, false, IDNO},  {2, true, IDNO},
      {1, false, IDYES}, {1, true, IDYES}, {2, false, IDYES}, {2, true, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << (c.closeBox ? " close box" : " Close") << " answer "
                                    << c.answer);
    TFMainform wizard;
    wizard.Show();
    if (c.page == 2) wizard.BNext->UserClick();
    boxes.clear();
    boxes.answer(c.answer);
    if (c.closeBox)
      wizard.UserClose();
    else
      wizard.BCancel->UserClick();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, kExitQuestion);
    EXPECT_EQ(boxes.shown()[0].caption, "Confirm");
    EXPECT_EQ(boxes.shown()[0].flags, 4u);
    EXPECT_EQ(wizard.Visible(), c.answer == IDNO);
    EXPECT_EQ(wizard.FPage, c.page);
  }
}

TEST_F(Wizard, TheFinishedPageClosesWithoutAQuestion) {
  form.BNext->UserClick();
  form.BBack->SetEnabled(false);  // as page 3 leaves it
  form.FPage = 4;
  form.ShowPage();
  EXPECT_EQ(visiblePage(), 4);
  EXPECT_EQ(form.BNext->Caption(), "&Finish");
  EXPECT_TRUE(form.BNext->Enabled());
  EXPECT_TRUE(form.BNext->Focused());
  EXPECT_FALSE(form.BCancel->Enabled());
  EXPECT_FALSE(form.BBack->Enabled());
  EXPECT_FALSE(form.BCancel->UserClick());  // Close is disabled here

  TFMainform other;
  other.Show();
  other.FPage = 4;
  other.ShowPage();
  other.UserClose();  // the close box
  EXPECT_FALSE(other.Visible());

  ASSERT_TRUE(form.BNext->UserClick());  // Finish
  EXPECT_EQ(form.FPage, 5);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Wizard, ClosingAsksUnlessTheLastPageShowsWhateverNextReads) {
  // Whether the wizard is done is where it stands, not what a button reads.
  form.BNext->UserClick();  // the drive page
  form.BNext->SetCaption("&Finish");
  boxes.answer(IDNO);
  form.UserClose();
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, kExitQuestion);
  EXPECT_TRUE(form.Visible());
}

TEST_F(Wizard, AMoveThePageDoesNotOfferChangesNothing) {
  // Drive A: a new image file that is a folder by the time the job opens it:
  // the job refuses it, so no job touches a disk.
  TempDir dir;
  setenv("TARNWELL_DRIVE_A", dir.path().c_str(), 1);
  struct Case {
    const char* move;
    void (TFMainform::*click)(TObject*);
    int page;  // 3: while the progress page waits for the job
  } cases[] = {
      {"Back on the finished page", &TFMainform::BBackClick, 4},
      {"Next on the progress page", &TFMainform::BNextClick, 3},
      {"Back on the progress page", &TFMainform::BBackClick, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    boxes.clear();
    TFMainform wizard;
    wizard.Show();
    if (c.page == 4) {
      wizard.FPage = 4;
      wizard.ShowPage();
      (wizard.*c.click)(nullptr);
      EXPECT_EQ(wizard.FPage, 4);
      EXPECT_TRUE(wizard.Panel5->Visible());
      EXPECT_FALSE(wizard.Panel4->Visible());
      EXPECT_TRUE(boxes.shown().empty());  // no job ran again
      continue;
    }
    // A drive that is refused only when the job opens it: a folder by then.
    setenv("TARNWELL_DRIVE_A", (dir.path() + "/a.img").c_str(), 1);
    wizard.BNext->UserClick();
    int pumps = 0;
    {
      ScopedPumpHook hook([&] {
        if (++pumps != 1) return;
        setenv("TARNWELL_DRIVE_A", dir.path().c_str(), 1);
        (wizard.*c.click)(nullptr);
        EXPECT_EQ(wizard.FPage, 3);
        EXPECT_TRUE(wizard.Panel4->Visible());
        EXPECT_FALSE(wizard.Panel5->Visible());
      });
      wizard.BNext->UserClick();
    }
    // Once refused: one box, back on the drive page.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find("Unable to write the image file."), std::string::npos);
    EXPECT_EQ(wizard.FPage, 2);
    EXPECT_TRUE(wizard.Panel3->Visible());
  }
  unsetenv("TARNWELL_DRIVE_A");
}

TEST_F(Wizard, WhileTheJobRunsACloseAsksToStopAndTheWindowStays) {
  form.BNext->UserClick();
  form.FBusy = true;  // as the job sets it
  boxes.answer(IDNO);
  form.UserClose();
  EXPECT_FALSE(form.FStopRequested);
  boxes.answer(IDYES);
  form.BCancel->UserClick();
  EXPECT_TRUE(form.FStopRequested);
  EXPECT_TRUE(form.Visible());
  // Once a stop is asked for, a further close asks whether to exit.
  boxes.answer(IDNO);
  form.UserClose();
  EXPECT_TRUE(form.Visible());
  boxes.answer(IDYES);
  form.UserClose();
  EXPECT_FALSE(form.Visible());
  ASSERT_EQ(boxes.shown().size(), 4u);
  EXPECT_EQ(boxes.shown()[0].text, kStopQuestion);
  EXPECT_EQ(boxes.shown()[1].text, kStopQuestion);
  EXPECT_EQ(boxes.shown()[2].text, kExitQuestion);
  EXPECT_EQ(boxes.shown()[3].text, kExitQuestion);
  for (const ShownBox& box : boxes.shown()) {
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.flags, 4u);
  }
}

TEST_F(Wizard, LinksOpenTheWebSiteOrTheManual) {
  TempDir dir;
  const std::string log = dir.file("opened");
  const std::string handler = dir.write("handler", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  win32_setopenhandler_for_testing(handler.c_str());

  std::string expected;
  const auto clickAndWait = [&](TLabel* label, const char* address) {
    ASSERT_TRUE(label->UserClick()) << label->Name();
    expected += std::string(address) + "\n";
    for (int i = 0; i < 500 && TempDir::read(log) != expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(TempDir::read(log), expected) << label->Name();
  };
  for (TLabel* label : {form.Label1, form.Label20, form.Label21}) clickAndWait(label, kManualAddress);
  for (TLabel* label : {form.Label11, form.Label13}) clickAndWait(label, kWebSiteAddress);
  form.FPage = 4;
  form.ShowPage();
  for (TLabel* label : {form.Label22, form.Label23, form.Label24}) clickAndWait(label, kWebSiteAddress);
  // Plain text is no link.
  EXPECT_FALSE(static_cast<bool>(form.LFinishedText->OnClick));
  win32_setopenhandler_for_testing(nullptr);
}

TEST(ProgramEntry, SetsTheTitleRunsTheWizardAndReturnsZero) {
  ScriptedMessageBoxes boxes;
  boxes.answer(IDYES);
  int pumps = 0;
  {
    ScopedPumpHook hook([&] {
      if (++pumps == 2) FMainform->BCancel->UserClick();
    });
    EXPECT_EQ(tarnwellMain(), 0);
  }
  EXPECT_EQ(Application->Title, "Tarnwell 1.07");
  ASSERT_NE(FMainform, nullptr);
  EXPECT_EQ(FMainform->Caption(), "Tarnwell 1.07");
  EXPECT_FALSE(FMainform->Visible());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, kExitQuestion);
  Application->Initialize();
}

TEST(ProgramEntry, AFrameworkExceptionEscapingTheLoopIsShownAndTheProgramReturnsZero) {
  ScriptedMessageBoxes boxes;
  {
    ScopedPumpHook hook([] { throw EInvalidOperation("Cannot focus a disabled or invisible window"); });
    EXPECT_EQ(tarnwellMain(), 0);
  }
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Cannot focus a disabled or invisible window.");
  EXPECT_EQ(boxes.shown()[0].caption, "Tarnwell 1.07");
  // Exceptions of any other kind are not the framework's to catch.
  {
    ScopedPumpHook hook([] { throw std::runtime_error("not the framework's"); });
    EXPECT_THROW(tarnwellMain(), std::runtime_error);
  }
  Application->Initialize();
}
