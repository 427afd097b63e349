// A form laid out as the wizard is (a picture strip at the left, a page of
// text, a two-line link, a drop-down list, a check box, a progress bar, and
// three buttons below a separator), with handlers that count what they get.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class SmallWizard : public TForm {
 public:
  SmallWizard() : TForm("SmallWizard") {
    SetBounds(0, 0, 496, 356);
    Picture = new TImage(this, "Picture");
    Picture->SetBounds(0, 0, 163, 313);
    Separator = new TPanel(this, "Separator");
    Separator->SetBounds(-4, 312, 499, 2);
    Separator->SetBevelOuter(bvLowered);
    Page = new TPanel(this, "Page");
    Page->SetBounds(163, 0, 333, 312);
    Page->SetBevelOuter(bvNone);
    Heading = label(Page, 18, "Please select the floppy drive");
    Long = label(Page, 92, "problems, or feedback please email us and we will do our best");
    Link1 = label(Page, 186, "PLEASE click here to read at least the first few");
    Link2 = label(Page, 200, "sections in the manual.");
    for (TLabel* l : {Link1, Link2}) {
      l->SetCursor(crHandPoint);
      l->Hint = "https://www.example.com/manual.html";
      l->OnClick = [this](TObject* sender) { clicks.push_back(static_cast<TControl*>(sender)->Name()); };
    }
    Drive = new TComboBox(Page, "Drive");
    Drive->SetBounds(16, 230, 46, 21);
    Drive->SetItems({"A:", "B:"});
    Drive->SetItemIndex(0);
    Drive->OnChange = [this](TObject*) { clicks.push_back("Drive=" + Drive->Text()); };
    Format = new TCheckBox(Page, "Format");
    Format->SetBounds(17, 256, 139, 17);
    Format->SetCaption("&Format disk while writing.");
    Format->OnClick = [this](TObject*) { clicks.push_back(Format->Checked() ? "Format on" : "Format off"); };
    Frame = new TPanel(Page, "Frame");
    Frame->SetBounds(16, 282, 301, 18);
    Frame->SetBevelOuter(bvLowered);
    Bar = new TProgressBar(Frame, "Bar");
    Bar->SetBounds(1, 1, 299, 16);
    Back = button(251, "< &Back");
    Next = button(325, "&Next >");
    Close = button(411, "Close");
    OnCloseQuery = [this](TObject*, bool& canClose) {
      clicks.push_back("CloseQuery");
      canClose = allowClose;
    };
  }

  TLabel* label(TControl* parent, int top, const std::string& text) {
    auto* l = new TLabel(parent, "L" + std::to_string(top));
    l->SetBounds(16, top, 313, 13);
    l->SetCaption(text);
    return l;
  }
  TButton* button(int left, const std::string& caption) {
    auto* b = new TButton(this, caption);
    b->SetBounds(left, 325, 74, 22);
    b->SetCaption(caption);
    b->OnClick = [this, caption](TObject*) { clicks.push_back(caption); };
    return b;
  }

  TImage* Picture;
  TPanel* Separator;
  TPanel* Page;
  TLabel *Heading, *Long, *Link1, *Link2;
  TComboBox* Drive;
  TCheckBox* Format;
  TPanel* Frame;
  TProgressBar* Bar;
  TButton *Back, *Next, *Close;
  std::vector<std::string> clicks;
  bool allowClose = false;
};
