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

void TFMainform::fillDriveList() {
  const int chosen = CBDrive->ItemIndex();
  listedDrives_ = catalogue_list();
  std::vector<std::string> items = driveListItems(listedDrives_);
  if (!imageFile_.empty()) {
    listedDrives_.push_back(describeImageFile(imageFile_));
    items.push_back(imageFileLabel(listedDrives_.back()));
  }
  items.push_back(kImageFileItem);
  CBDrive->SetItems(std::move(items));
  CBDrive->SetItemIndex(chosen);
  showDriveText();
}

std::string TFMainform::chosenDriveId() const {
  const int chosen = CBDrive->ItemIndex();
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= listedDrives_.size()) return std::string();
  return listedDrives_[static_cast<std::size_t>(chosen)].id;
}

int TFMainform::imageEntryIndex() const {
  return imageFile_.empty() ? -1 : static_cast<int>(listedDrives_.size()) - 1;
}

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

DriveEntry TFMainform::chosenTarget() const {
  const std::string id = chosenDriveId();
  return id.empty() ? DriveEntry{} : catalogue_describe(id);
}

void TFMainform::showDriveText() {
  // An image file is no disk to insert: the page names the file instead.
  const DriveEntry target = chosenTarget();
  if (target.kind == DriveKind::kImageFile) {
    LDriveText->SetCaption("Click Next to write the image file:");
    LDriveWarning->SetCaption(driveShortPath(drivePrintable(driveFullPath(target.path)), kPathCells));
    return;
  }
  LDriveText->SetCaption(kInsertDisk);
  LDriveWarning->SetCaption(kDataWarning);
}

bool TFMainform::refuseChosenDrive() {
  const DriveEntry target = chosenTarget();
  const bool letterChosen = target.drive == 0 || target.drive == 1;
  const std::string name = letterChosen ? target.label : std::string("The image file");
  std::string box, status;
#ifndef _WIN32
  if (letterChosen && target.kind == DriveKind::kNone) {
    // Nothing stands for the letter: where to set one, as script mode says.
    const int drive = target.drive;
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
  const std::string what = imageFile ? "The image file" : "The disk in " + chosenTarget().label;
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
