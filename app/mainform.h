// The wizard window: four pages (welcome, drive choice, progress, finished)
// on one form, and the disk creation job that the progress page runs. The
// pages, in the order Next walks them, are one list (mainform_pages.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/catalogue/drive_catalogue.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TFMainform : public TForm {
 public:
  TFMainform();

  // Controls of the form itself.
  TImage* Image1;
  TLabel* Label19;
  TPanel* PMisc1;
  TButton* BBack;
  TButton* BNext;
  TButton* BCancel;
  // Page 1: welcome.
  TPanel* Panel1;
  TLabel* LWelcomeHeading1;
  TLabel* LWelcomeHeading2;
  TLabel* LWelcomeText1;
  TLabel* LWelcomeText2;
  TLabel* LWelcomeText3;
  TLabel* LWelcomeText4;
  TLabel* Label1;
  TLabel* Label20;
  TLabel* Label21;
  TLabel* Label11;
  TLabel* Label13;
  // Page 2: drive choice.
  TPanel* Panel3;
  TLabel* LDriveHeading1;
  TLabel* LDriveHeading2;
  TLabel* LDriveText;
  TLabel* LDriveWarning;
  TComboBox* CBDrive;
  TCheckBox* CBFormat;
  // What became of the disk after a stopped or failed job; empty before.
  TLabel* LDriveStatus;
  // Page 3: progress.
  TPanel* Panel4;
  TLabel* LProgressHeading1;
  TLabel* LProgressHeading2;
  TPanel* PMisc2;
  TProgressBar* PBStatus;
  // The cylinder being written and the time left, under the bar.
  TLabel* LCylinderStatus;
  TLabel* LFormatStatus;
  // Page 4: finished.
  TPanel* Panel5;
  TLabel* LFinishedHeading;
  TLabel* LFinishedText;
  // Where an image file was written; empty for a drive.
  TLabel* LFinishedWhere;
  TLabel* LFinishedPath;
  TLabel* Label22;
  TLabel* Label23;
  TLabel* Label24;

  // The page shown, as its place in the page list (kPages) counted from 1;
  // one past the last page is the form closing.
  std::int32_t FPage = 1;
  // True while CreateDisk runs.
  bool FBusy = false;
  // A stop the user confirmed while the job runs.
  bool FStopRequested = false;
  // Whether the last job, not finished, had begun to change the disk, and
  // what it wrote to ("/dev/fd0", an image file).
  bool lastJobChangedDisk = false;
  std::string lastTarget;

  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void BNextClick(TObject* Sender);
  void BBackClick(TObject* Sender);
  void BCancelClick(TObject* Sender);
  void Label11Click(TObject* Sender);
  void Label1Click(TObject* Sender);
  // CBDrive's OnChange: "Image file…" asks for a file to write.
  void CBDriveChange(TObject* Sender);

  // Brings up the page FPage names; a page that runs the job runs it and
  // brings up the page it led to; past the last page, closes the form.
  void ShowPage();
  // Writes the disk; true when every cylinder and the boot sector were
  // written and the CRC matched.
  bool CreateDisk();
  // The drive catalogue's id of the entry chosen in CBDrive; empty when none
  // is (or "Image file…" is).
  std::string chosenDriveId() const;

 private:
  // One page of the wizard: its panel, what entering it does besides
  // showing it, whether Back leads to the page before it, and whether
  // entering it runs the job (a written disk leads to the page after it,
  // a failed, stopped or refused job back to the page before).
  struct Page {
    TPanel* TFMainform::*panel;
    void (TFMainform::*enter)();
    bool backAllowed;
    bool runsJob;
  };
  // The pages in the order Next walks them (mainform_pages.cpp).
  static const Page kPages[];
  static std::int32_t pageCount();
  // The page FPage names; null past the last page or before the first.
  const Page* currentPage() const;
  // The last page is showing or the form is closing: a close asks nothing.
  bool finished() const;
  // What entering a page does besides showing it.
  void enterDriveChoice();
  void enterProgress();
  void enterFinished();

  // Builds the controls and binds the handlers (the form's layout).
  void createControls();
  // CBDrive's items: each letter with what it stands for on this machine
  // now, the image file the user chose (when one was), and "Image file…"
  // last; the choice stays.
  void fillDriveList();
  // The catalogue's entries CBDrive lists, in its order ("Image file…" after them).
  std::vector<DriveEntry> listedDrives_;
  // The image file's entry in CBDrive (-1 before one was chosen), and the
  // entry that asks for one.
  int imageEntryIndex() const;
  int chooserEntryIndex() const;
  // The chosen entry is the image file the user named.
  bool imageFileChosen() const;
  void showPanel(TPanel* page);
  // True, after saying why (a box, and the reason on the drive page's status
  // line), when the chosen drive would be refused or stands for nothing: no
  // job starts on it, and the wizard stays on the drive page.
  bool refuseChosenDrive();
  // The drive page's text for the chosen drive: insert a disk, or the image
  // file that will be written.
  void showDriveText();
  // Whether the chosen drive stands for an image file, as the job's words go.
  bool chosenImageFile() const;
  // What the chosen entry stands for: the chosen image file, or what drive
  // A: or B: stands for; none when the system's own drives are listed.
  DriveEntry chosenTarget() const;
  // The drive page's status line and the finished page's file after a job.
  void showJobEnd(bool written);

  // The image file the user chose (a full path); empty before one was.
  std::string imageFile_;
  // The entry chosen before "Image file…", which a cancel goes back to.
  int lastChoice_ = 0;
};

// The one wizard form of the program.
extern TFMainform* FMainform;
