#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/drivelabel.h"
#include "app/mainform.h"
#include "platform/vcl/application.h"
#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_input.h"
#include "platform/vcl/term/term_layout.h"
#include "platform/vcl/term/term_navigation.h"
#include "platform/vcl/term/term_paint.h"

namespace {

// The cells a visible control's content takes.
struct Extent {
  const TControl* control;
  TermRect cells;
};

bool visibleChain(const TControl& control) {
  for (const TControl* c = &control; c; c = c->Parent())
    if (!c->Visible()) return false;
  return true;
}

void collect(const TControl& parent, const TermLayout& layout, std::vector<Extent>& out) {
  for (const auto& child : parent.Controls()) {
    collect(*child, layout, out);
    if (!visibleChain(*child)) continue;
    const int width = termContentWidth(*child);
    if (width == 0) continue;
    TermRect r = layout.place(*child);
    r.cols = std::max(r.cols, width);
    if (dynamic_cast<const TLabel*>(child.get())) r.cols = width;  // labels draw just their text
    out.push_back({child.get(), r});
  }
}

bool overlap(const TermRect& a, const TermRect& b) {
  return a.row < b.bottom() && b.row < a.bottom() && a.col < b.right() && b.col < a.right();
}

class WizardInTerminal : public ::testing::Test {
 protected:
  WizardInTerminal() {
    Application->Initialize();
    Application->Title = "Tarnwell 1.07";
    Application->CreateForm(FMainform);
    FMainform->Show();
    // The job sets the status; the longest status it shows.
    FMainform->LFormatStatus->SetCaption("*Formatting disk while writing*");
    FMainform->LCylinderStatus->SetCaption("Cylinder 80 of 80, about 1440 min 55 s left");
    // After a job: the longest status line, and the longest path the finished page shows.
    FMainform->LDriveStatus->SetCaption("The image file has no boot sector and must be written again.");
    FMainform->LFinishedWhere->SetCaption("The image file was written to:");
    FMainform->LFinishedPath->SetCaption(std::string(50, 'p'));
    // The widest drive list a machine can give.
    const DriveEntry longest{DriveKind::kUsbFloppy, "/dev/disk/by-id/usb-" + std::string(60, 'x'), 0, ""};
    FMainform->CBDrive->SetItems({driveLabel(0, longest), driveLabel(1, DriveEntry{})});
    FMainform->CBDrive->SetItemIndex(0);
  }
  ~WizardInTerminal() override { Application->Initialize(); }

  void showPage(TPanel* page) {
    for (TPanel* panel : {FMainform->Panel1, FMainform->Panel3, FMainform->Panel4, FMainform->Panel5})
      panel->SetVisible(panel == page);
  }
};

TEST_F(WizardInTerminal, EveryPageFitsWholeWithoutOverlap) {
  for (TPanel* page : {FMainform->Panel1, FMainform->Panel3, FMainform->Panel4, FMainform->Panel5}) {
    showPage(page);
    TermFormInput input(*FMainform);
    std::vector<Extent> extents;
    collect(*FMainform, input.layout(), extents);
    ASSERT_GT(extents.size(), 5u) << page->Name();
    for (size_t i = 0; i < extents.size(); ++i) {
      const TermRect& r = extents[i].cells;
      EXPECT_GE(r.col, 1) << extents[i].control->Name();
      EXPECT_LE(r.right(), kTermFormCols - 1) << extents[i].control->Name() << " on " << page->Name();
      EXPECT_GE(r.row, 1) << extents[i].control->Name();
      EXPECT_LE(r.bottom(), kTermFormRows - 1) << extents[i].control->Name();
      for (size_t j = i + 1; j < extents.size(); ++j)
        EXPECT_FALSE(overlap(r, extents[j].cells))
            << extents[i].control->Name() << " and " << extents[j].control->Name() << " on " << page->Name();
    }
    // Every visible text is on the screen whole.
    TermCanvas canvas(kTermFormRows, kTermFormCols);
    termPaintForm(canvas, 0, 0, input);
    std::string all;
    for (int row = 0; row < canvas.rows(); ++row) all += canvas.line(row) + "\n";
    for (const Extent& e : extents) {
      if (dynamic_cast<const TLabel*>(e.control)) {
        EXPECT_NE(all.find(termCaption(e.control->Caption()).text), std::string::npos) << e.control->Name();
      }
      if (auto* combo = dynamic_cast<const TComboBox*>(e.control)) {
        EXPECT_NE(all.find("[ " + combo->Text()), std::string::npos) << combo->Text();
      }
    }
  }
}

TEST_F(WizardInTerminal, KeysReachEveryControlOfTheDrivePage) {
  showPage(FMainform->Panel3);
  FMainform->BBack->SetEnabled(true);  // as the drive page has it
  FMainform->BNext->SetFocus();
  TermFormInput input(*FMainform);
  std::vector<std::string> order;
  for (TControl* c : termTabOrder(*FMainform, input.layout())) order.push_back(c->Name());
  EXPECT_EQ(order, (std::vector<std::string>{"CBDrive", "CBFormat", "BBack", "BNext", "BCancel"}));
  showPage(FMainform->Panel1);
  FMainform->BBack->SetEnabled(false);
  order.clear();
  for (TControl* c : termTabOrder(*FMainform, input.layout())) order.push_back(c->Name());
  // The manual link (three labels) and the web-site link (two) are a stop each.
  EXPECT_EQ(order, (std::vector<std::string>{"Label1", "Label11", "BNext", "BCancel"}));
  EXPECT_EQ(termLinkGroup(*FMainform, input.layout(), *FMainform->Label1).size(), 3u);
  EXPECT_EQ(termLinkGroup(*FMainform, input.layout(), *FMainform->Label11).size(), 2u);
}

TEST_F(WizardInTerminal, AFocusedLinkShowsItsAddress) {
  const std::pair<TLabel*, std::string> links[] = {
      {FMainform->Label1, "https://"}, {FMainform->Label11, "https://"}, {FMainform->Label22, "https://"}};
  for (const auto& [label, scheme] : links) {
    showPage(static_cast<TPanel*>(label->Parent()));
    label->SetFocus();
    TermFormInput input(*FMainform);
    TermCanvas canvas(kTermFormRows, kTermFormCols);
    termPaintForm(canvas, 0, 0, input);
    const std::string bottom = canvas.line(kTermFormRows - 1);
    EXPECT_NE(bottom.find("Enter opens " + label->Hint), std::string::npos) << bottom;
    EXPECT_EQ(label->Hint.rfind(scheme, 0), 0u) << label->Name();
  }
  EXPECT_NE(FMainform->Label1->Hint, FMainform->Label11->Hint);
  EXPECT_EQ(FMainform->Label11->Hint, FMainform->Label22->Hint);
}

}  // namespace
