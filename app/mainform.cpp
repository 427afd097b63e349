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
}

int TFMainform::imageEntryIndex() const { return imageFile_.empty() ? -1 : kDriveLetters; }

int TFMainform::chooserEntryIndex() const { return static_cast<int>(CBDrive->Items().size()) - 1; }

bool TFMainform::imageFileChosen() const {
  return CBDrive->ItemIndex() >= 0 && CBDrive->ItemIndex() == imageEntryIndex();
}

void TFMainform::CBDriveChange(TObject*) {
  if (CBDrive->ItemIndex() != chooserEntryIndex()) {
    lastChoice_ = CBDrive->ItemIndex();
    return;
  }
  const std::optional<std::string> path = vclChooseSaveFile(imageFileRequest());
  if (path) {
    imageFile_ = driveFullPath(*path);
    fillDriveList();
    lastChoice_ = imageEntryIndex();
  }
  CBDrive->SetItemIndex(lastChoice_);  // a cancel keeps the choice before it
}

bool TFMainform::refuseChosenDrive() {
  DriveTarget target;
  if (imageFileChosen()) {
    target = describeImageFile(imageFile_);
  } else {
    const int drive = CBDrive->Text().empty() ? -1 : CBDrive->Text()[0] - 'A';
    if (drive < 0 || drive > 1) return false;
    target = describeLetter(drive);
  }
  if (target.refusal.empty()) return false;
  const std::string text = std::string(diskjob_message(JobResult::Failure::kOpen)) + "\n\n" +
                           diskjob_cause(nullptr, target.cause, 0, target.path);
  Application->MessageBox(text.c_str(), "Error", MB_OK);
  return true;
}

namespace {
constexpr std::size_t kPathCells = 50;  // what a line of page text holds of a path
}  // namespace

void TFMainform::showJobEnd(bool written) {
  LDriveStatus->SetCaption("");
  LFinishedWhere->SetCaption("");
  LFinishedPath->SetCaption("");
#ifdef _WIN32
  const bool imageFile = imageFileChosen();
#else
  const int drive = CBDrive->Text().empty() ? -1 : CBDrive->Text()[0] - 'A';
  const DriveTarget target = drive == 0 || drive == 1 ? linux_describedrive(drive) : DriveTarget{};
  const bool imageFile = imageFileChosen() || (target.kind == DriveKind::kImageFile && !lastTarget.empty());
#endif
  if (written) {
    if (imageFile) {
      LFinishedWhere->SetCaption("The image file was written to:");
      LFinishedPath->SetCaption(driveShortPath(driveFullPath(lastTarget), kPathCells));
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
