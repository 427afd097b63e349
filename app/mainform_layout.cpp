// The wizard form's layout: every control with its place, text, font and
// handler. Places are in pixels inside the parent's client area.
#include <string>

#include "app/art/art.h"
#include "app/drivelabel.h"
#include "app/mainform.h"
#include "app/settings.h"

namespace {
constexpr int kClientWidth = 496;
constexpr int kClientHeight = 356;
constexpr int kPageLeft = 163;
constexpr int kPageWidth = 333;
constexpr int kPageHeight = 312;
constexpr int kTextLeft = 16;
constexpr int kTextWidth = kPageWidth - kTextLeft - 4;
constexpr int kTextHeight = 13;
constexpr int kHeadingHeight = 23;

const TFont kFormFont{"MS Sans Serif", 11, 0, clWindowText};
const TFont kHeadingFont{"Tahoma", 19, fsBold, clWindowText};
const TFont kButtonFont{"Tahoma", 11, 0, clWindowText};
const TFont kMakerFont{"Tahoma", 16, fsBold, clBlack};

TFont withStyle(TFont font, unsigned style) {
  font.Style |= style;
  return font;
}

TFont linkFont(unsigned style = 0) {
  TFont font = withStyle(kFormFont, fsUnderline | style);
  font.Color = clBlue;
  return font;
}

TLabel* makeLabel(TControl* parent, const char* name, int left, int top, int width, int height,
                  const std::string& caption, const TFont& font) {
  auto* label = new TLabel(parent, name);
  label->SetBounds(left, top, width, height);
  label->SetCaption(caption);
  label->SetFont(font);
  return label;
}

// A line of page text in the form's font (or a variant of it).
TLabel* textLine(TControl* page, const char* name, int top, const std::string& caption, const TFont& font = kFormFont) {
  return makeLabel(page, name, kTextLeft, top, kTextWidth, kTextHeight, caption, font);
}

TLabel* headingLine(TControl* page, const char* name, int top, const std::string& caption) {
  return makeLabel(page, name, kTextLeft, top, kTextWidth, kHeadingHeight, caption, kHeadingFont);
}

TPanel* pagePanel(TControl* form, const char* name) {
  auto* panel = new TPanel(form, name);
  panel->SetBounds(kPageLeft, 0, kPageWidth, kPageHeight);
  panel->SetBevelOuter(bvNone);
  panel->SetColor(clWhite);
  return panel;
}

TButton* makeButton(TControl* form, const char* name, int left, const char* caption) {
  auto* button = new TButton(form, name);
  button->SetBounds(left, 325, 74, 22);
  button->SetCaption(caption);
  button->SetFont(kButtonFont);
  return button;
}

void makeLink(TLabel* label, const TNotifyEvent& click, const char* address) {
  label->SetCursor(crHandPoint);
  label->OnClick = click;
  label->Hint = address;
}
}  // namespace

void TFMainform::createControls() {
  SetBounds(0, 0, kClientWidth, kClientHeight);
  SetColor(clBtnFace);
  SetFont(kFormFont);
  Position = poScreenCenter;
  BorderStyle = bsSingle;
  BorderIcons = biSystemMenu;  // a close box, no minimise or maximise box
  Icon = TPicture{artIcon};

  // Created in tab order: the picture and the separator take no focus, then
  // the four pages, then Back, Next and Close.
  Image1 = new TImage(this, "Image1");
  Image1->AutoSize = true;
  Image1->SetBounds(0, 0, 163, 313);
  Image1->SetPicture(TPicture{artPicture});

  Label19 = makeLabel(this, "Label19", 13, 325, 161, 23, "Hollinex", kMakerFont);

  PMisc1 = new TPanel(this, "PMisc1");
  PMisc1->SetBounds(-4, 312, 499, 2);
  PMisc1->SetBevelOuter(bvLowered);

  const TNotifyEvent webSite = [this](TObject* sender) { Label11Click(sender); };
  const TNotifyEvent manual = [this](TObject* sender) { Label1Click(sender); };

  Panel1 = pagePanel(this, "Panel1");
  LWelcomeHeading1 = headingLine(Panel1, "LWelcomeHeading1", 18, "Welcome to the Tarnwell Setup");
  LWelcomeHeading2 = headingLine(Panel1, "LWelcomeHeading2", 43, "Disk Builder.");
  LWelcomeText1 = textLine(Panel1, "LWelcomeText1", 92, "The setup wizard will allow you to create a Tarnwell");
  LWelcomeText2 = textLine(Panel1, "LWelcomeText2", 106, "Setup disk.  To continue, click Next.");
  LWelcomeText3 = textLine(Panel1, "LWelcomeText3", 134, "After the disk is created, simply boot the disk to load");
  LWelcomeText4 = textLine(Panel1, "LWelcomeText4", 148, "Tarnwell Setup.");
  Label1 = textLine(Panel1, "Label1", 186, "PLEASE click here to read at least the first few", linkFont(fsBold));
  Label20 = textLine(Panel1, "Label20", 200, "sections in the TWL manual before installing or using", linkFont(fsBold));
  Label21 = textLine(Panel1, "Label21", 214, "TWL.", linkFont(fsBold));
  for (TLabel* label : {Label1, Label20, Label21}) makeLink(label, manual, kManualAddress);
  Label11 = textLine(Panel1, "Label11", 267, std::string("Please visit our website at ") + kWebSiteAddress, linkFont());
  Label13 = textLine(Panel1, "Label13", 281, "for more information.", linkFont());
  for (TLabel* label : {Label11, Label13}) makeLink(label, webSite, kWebSiteAddress);

  Panel3 = pagePanel(this, "Panel3");
  LDriveHeading1 = headingLine(Panel3, "LDriveHeading1", 18, "Please select the floppy drive");
  LDriveHeading2 = headingLine(Panel3, "LDriveHeading2", 43, "to create the disk:");
  LDriveText = textLine(Panel3, "LDriveText", 92, "Please insert a 1.44mb formatted disk and click Next.");
  LDriveWarning =
      textLine(Panel3, "LDriveWarning", 106, "ALL DATA on the disk will be overwritten.", withStyle(kFormFont, fsBold));
  // Wide enough for the drive's target after the letter ("A:  /dev/fd0
  // (floppy drive)"); the job reads only the letter.
  CBDrive = new TComboBox(Panel3, "CBDrive");
  CBDrive->SetBounds(16, 147, kPageWidth - 2 * kTextLeft, 21);
  fillDriveList();
  CBDrive->OnChange = [this](TObject* sender) { CBDriveChange(sender); };
  CBFormat = new TCheckBox(Panel3, "CBFormat");
  CBFormat->SetBounds(17, 173, 139, 17);
  CBFormat->SetCaption("&Format disk while writing.");
  CBFormat->SetChecked(false);
  LDriveStatus = textLine(Panel3, "LDriveStatus", 200, "");

  Panel4 = pagePanel(this, "Panel4");
  LProgressHeading1 = headingLine(Panel4, "LProgressHeading1", 18, "Please wait while the disk");
  LProgressHeading2 = headingLine(Panel4, "LProgressHeading2", 43, "is being created:");
  PMisc2 = new TPanel(Panel4, "PMisc2");
  PMisc2->SetBounds(16, 94, 301, 18);
  PMisc2->SetBevelOuter(bvLowered);
  PMisc2->SetColor(clBtnFace);
  PBStatus = new TProgressBar(PMisc2, "PBStatus");
  PBStatus->SetBounds(1, 1, 299, 16);
  PBStatus->SetRange(0, 100);
  LCylinderStatus = textLine(Panel4, "LCylinderStatus", 118, "");
  LFormatStatus = textLine(Panel4, "LFormatStatus", 138, "", withStyle(kFormFont, fsBold));

  Panel5 = pagePanel(this, "Panel5");
  LFinishedHeading = headingLine(Panel5, "LFinishedHeading", 18, "Setup is complete.");
  LFinishedText = textLine(Panel5, "LFinishedText", 92, "Simply boot the disk to load Tarnwell Setup.");
  LFinishedWhere = textLine(Panel5, "LFinishedWhere", 120, "");
  LFinishedPath = textLine(Panel5, "LFinishedPath", 134, "");
  Label22 =
      textLine(Panel5, "Label22", 252, "Thank you for using this product!  If you have any questions,", linkFont());
  Label23 =
      textLine(Panel5, "Label23", 266, "problems, or feedback please email us and we will do our best", linkFont());
  Label24 = textLine(Panel5, "Label24", 281, "to resolve them.", linkFont());
  for (TLabel* label : {Label22, Label23, Label24}) makeLink(label, webSite, kWebSiteAddress);

  BBack = makeButton(this, "BBack", 251, "< &Back");
  BNext = makeButton(this, "BNext", 325, "&Next >");
  BCancel = makeButton(this, "BCancel", 411, "Close");
  BNext->Default = true;  // Enter presses it when no control has the focus
  BBack->OnClick = [this](TObject* sender) { BBackClick(sender); };
  BNext->OnClick = [this](TObject* sender) { BNextClick(sender); };
  BCancel->OnClick = [this](TObject* sender) { BCancelClick(sender); };

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}
