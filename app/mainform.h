// The wizard window: four pages (welcome, drive choice, progress, finished)
// on one form, and the disk creation job that the progress page runs.
#pragma once

#include <cstdint>
#include <string>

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

  // 1 welcome, 2 drive choice, 3 progress, 4 finished, 5 closing.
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

  // Brings up the page FPage names; page 3 runs the job.
  void ShowPage();
  // Writes the disk; true when every cylinder and the boot sector were
  // written and the CRC matched.
  bool CreateDisk();

 private:
  // Builds the controls and binds the handlers (the form's layout).
  void createControls();
  // CBDrive's items: each letter with what it stands for on this machine
  // now; the choice stays.
  void fillDriveList();
  void showPanel(TPanel* page);
  // True, after saying why, when the chosen drive would be refused: no job
  // starts on it.
  bool refuseChosenDrive();
  // The drive page's status line and the finished page's file after a job.
  void showJobEnd(bool written);
};

// The one wizard form of the program.
extern TFMainform* FMainform;
