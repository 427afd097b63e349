// The disk creation job as the wizard runs it: the disk job (app/job) on the
// chosen drive with the image carried in setup.exe's own archive, shown
// through the progress page's controls and the job's message boxes.
#include <chrono>
#include <cstdio>

#include "app/job/disk_job.h"
#include "app/job/open_target.h"
#include "app/job/source/image_source.h"
#include "app/jobend.h"
#include "app/jobprogress.h"
#include "app/mainform.h"
#include "platform/vcl/application.h"
#include "platform/win32/module.h"

namespace {
const char* const kFormatting = "*Formatting disk while writing*";

// The job's progress, pumps, stop and failures on the form.
class WizardJob : public JobObserver {
 public:
  WizardJob(TFMainform& form, JobTargetKind kind) : form_(form), kind_(kind) {}

  void progress(std::uint32_t c) override {
    if (c >= kDiskCylinders) {
      form_.PBStatus->SetPosition(100);
      return;
    }
    if (c == 0) started_ = std::chrono::steady_clock::now();
    form_.PBStatus->SetPosition(static_cast<int>(c * 100 / kDiskCylinders));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    form_.LCylinderStatus->SetCaption(jobProgressText(c, elapsed.count()));
  }
  // Four pumps a cylinder; none once the disk is done.
  void pump(PumpPoint point, std::uint32_t) override {
    if (point != PumpPoint::kCompleted) Application->ProcessMessages();
  }
  // A stop asked for, or the program asked to end (its terminal went away).
  bool stopRequested() override { return form_.FStopRequested || Application->EndRequested() != 0; }
  // The ticked box stays ticked when the wizard comes back to the drive page.
  bool formatWanted() override { return form_.CBFormat->Checked(); }
  void forceFormat() override { form_.CBFormat->SetChecked(true); }
  // An image file is filled, not formatted: the line is a disk's.
  void formatting() override {
    if (kind_ == JobTargetKind::kDrive) form_.LFormatStatus->SetCaption(kFormatting);
  }

  void failed(const JobResult& result) override {
    if (result.failure == JobResult::Failure::kDecode) {
      // The codec has shown its own report already.
      std::fputs("Error Decompressing.\n", stdout);
      std::fflush(stdout);
      return;
    }
    // The wizard's sentence for a drive, file words for an image file; the
    // cause, where one is known, follows as a paragraph of its own.
    const std::string text = jobFailureText(result, kind_, false);
    Application->MessageBox(text.c_str(), "Error", MB_OK);
  }

 private:
  TFMainform& form_;
  JobTargetKind kind_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
}  // namespace

bool TFMainform::CreateDisk() {
  FBusy = true;
  FStopRequested = false;
  JobResult result;
  {
    // No entry chosen: an empty id, which no drive accepts.
    const std::unique_ptr<DiskTarget> target = diskjob_targetbyid(chosenDriveId());
    ArchiveImageSource source(win32_moduleimage());
    WizardJob observer(*this, chosenImageFile() ? JobTargetKind::kImageFile : JobTargetKind::kDrive);
    result = DiskJob(*target, source, observer).write();
    lastTarget = target->name();
  }
  lastJobChangedDisk = jobChangedDisk(result);  // the drive is closed here when the job left it open
  FBusy = false;
  FStopRequested = false;
  PBStatus->SetPosition(0);
  LCylinderStatus->SetCaption("");
  // A job that completed has made a whole disk, even when a stop was asked
  // for too late to matter.
  return result.succeeded();
}
