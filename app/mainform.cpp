#include "app/mainform.h"

#include <optional>
#include <vector>

#include "app/drivelabel.h"
#include "app/image_entry.h"
#include "app/job/disk_job.h"
#include "app/jobend.h"
#include "app/settings.h"
#include "platform/vcl/application.h"
#include "platform/vcl/save_dialog.h"
#include "platform/win32/shell.h"
#ifdef _WIN32
#include "platform/win32/windows/floppy_drive.h"
#endif

TFMainform* FMainform = nullptr;

TFMainform::TFMainform() : TForm("FMainform") {
  createControls();
  FPage = 1;
  FBusy = false;
  FStopRequested = false;
}

void TFMainform::FormShow(TObject*) {
  ShowPage();
  SetCaption(Application->Title);
  BNext->SetFocus();
  CBDrive->SetItemIndex(0);
  // A pure blue bar (COLORREF 0x00BBGGRR).
  SendMessageA(PBStatus->Handle(), PBM_SETBARCOLOR, 0, 0x00FF0000);
}

namespace {
constexpr int kDriveLetters = 2;  // A: and B:

// What drive 0 (A:) or 1 (B:) stands for, by this system's drive layer.
DriveTarget describeLetter(int drive) {
#ifdef _WIN32
  return win32_describedrive(drive);
#else
  return linux_describedrive(drive);
#endif
}
}  // namespace

void TFMainform::fillDriveList() {
  const int chosen = CBDrive->ItemIndex();
  const DriveTarget a = describeLetter(0), b = describeLetter(1);
  std::vector<std::string> items{driveLabel(0, a, &b), driveLabel(1, b, &a)};
  if (!imageFile_.empty()) items.push_back(imageFileLabel(describeImageFile(imageFile_)));
  items.push_back(kImageFileItem);
  CBDrive->SetItems(std::move(items));
  CBDrive->SetItemIndex(chosen);
  showDriveText();
}

int TFMainform::imageEntryIndex() const { return imageFile_.empty() ? -1 : kDriveLetters; }

int TFMainform::chooserEntryIndex() const { return static_cast<int>(CBDrive->Items().size()) - 1; }

bool TFMainform::imageFileChosen() const {
  return CBDrive->ItemIndex() >= 0 && CBDrive->ItemIndex() == imageEntryIndex();
}

void TFMainform::CBDriveChange(TObject*) {
  if (CBDrive->ItemIndex() != chooserEntryIndex()) {
    lastChoice_ = CBDrive->ItemIndex();
    showDriveText();
    return;
  }
  const std::optional<std::string> path = vclChooseSaveFile(imageFileRequest());
  if (path) {
    imageFile_ = driveFullPath(*path);
    fillDriveList();
    lastChoice_ = imageEntryIndex();
  }
  CBDrive->SetItemIndex(lastChoice_);            // a cancel keeps the choice before it
  if (CBDrive->CanFocus()) CBDrive->SetFocus();  // the keys go on in the list, as before the dialog
  showDriveText();
}

namespace {
constexpr std::size_t kPathCells = 50;  // what a line of page text holds of a path
const char* const kInsertDisk = "Please insert a 1.44mb formatted disk and click Next.";
const char* const kDataWarning = "ALL DATA on the disk will be overwritten.";

bool isFile(DriveKind kind) {
  return kind == DriveKind::kImageFile || kind == DriveKind::kFolder || kind == DriveKind::kOtherFile;
}
}  // namespace

DriveTarget TFMainform::chosenTarget() const {
  if (imageFileChosen()) return describeImageFile(imageFile_);
  const std::string text = CBDrive->Text();
  const int drive = text.empty() ? -1 : text[0] - 'A';
  return drive == 0 || drive == 1 ? describeLetter(drive) : DriveTarget{};
}

void TFMainform::showDriveText() {
  // An image file is no disk to insert: the page names the file instead.
  const DriveTarget target = chosenTarget();
  if (target.kind == DriveKind::kImageFile) {
    LDriveText->SetCaption("Click Next to write the image file:");
    LDriveWarning->SetCaption(driveShortPath(drivePrintable(driveFullPath(target.path)), kPathCells));
    return;
  }
  LDriveText->SetCaption(kInsertDisk);
  LDriveWarning->SetCaption(kDataWarning);
}

bool TFMainform::refuseChosenDrive() {
  const DriveTarget target = chosenTarget();
  const std::string text = CBDrive->Text();
  const bool letterChosen = !imageFileChosen() && text.size() >= 2 && (text[0] == 'A' || text[0] == 'B');
  const std::string name = letterChosen ? text.substr(0, 2) : std::string("The image file");
  std::string box, status;
#ifndef _WIN32
  if (letterChosen && target.kind == DriveKind::kNone) {
    // Nothing stands for the letter: where to set one, as script mode says.
    const int drive = text[0] - 'A';
    box = std::string(diskjob_message(JobResult::Failure::kOpen)) + "\n\n" +
          jobSentence("no disk was found for " + name + ": " + driveNotFoundHint(drive));
    status = name + " no disk found.";
  } else
#endif
      if (!target.refusal.empty()) {
    JobResult refused;
    refused.failure = JobResult::Failure::kOpen;
    refused.cause = drivePrintable(target.cause.empty() ? target.refusal : target.cause);
    box = jobFailureText(refused, isFile(target.kind) ? JobTargetKind::kImageFile : JobTargetKind::kDrive, false);
    status = name + " cannot be written: " + drivePrintable(target.refusal) + ".";
  } else {
    return false;
  }
  Application->MessageBox(box.c_str(), "Error", MB_OK);
  LDriveStatus->SetCaption(status);  // the reason stays on the page once the box is gone
  return true;
}

bool TFMainform::chosenImageFile() const { return imageFileChosen() || isFile(chosenTarget().kind); }

void TFMainform::showJobEnd(bool written) {
  LDriveStatus->SetCaption("");
  LFinishedWhere->SetCaption("");
  LFinishedPath->SetCaption("");
  const bool imageFile = chosenImageFile() && !lastTarget.empty();
  if (written) {
    if (imageFile) {
      LFinishedWhere->SetCaption("The image file was written to:");
      LFinishedPath->SetCaption(driveShortPath(drivePrintable(driveFullPath(lastTarget)), kPathCells));
    }
    return;
  }
  if (!lastJobChangedDisk) return;
  const std::string letter = CBDrive->Text().substr(0, 2);
  const std::string what = imageFile ? "The image file" : "The disk in " + letter;
  LDriveStatus->SetCaption(what + " has no boot sector and must be written again.");
}

void TFMainform::BCancelClick(TObject*) { Close(); }

void TFMainform::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = false;
  if (FBusy && !FStopRequested) {
    // The job sees the stop before its next cylinder; the window stays.
    if (Application->MessageBox("Stop creating disk?", "Confirm", MB_YESNO) == IDYES) FStopRequested = true;
    return;
  }
  if (finished()) {
    CanClose = true;
  } else if (Application->MessageBox("Are you sure you wish to exit?", "Confirm", MB_YESNO) == IDYES) {
    CanClose = true;
  }
}

void TFMainform::Label11Click(TObject*) {
  ShellExecuteA(nullptr, "open", kWebSiteAddress, nullptr, nullptr, SW_SHOWMAXIMIZED);
}

void TFMainform::Label1Click(TObject*) {
  ShellExecuteA(nullptr, "open", kManualAddress, nullptr, nullptr, SW_SHOWMAXIMIZED);
}
