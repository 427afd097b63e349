#include "app/cli/scriptwrite.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/cli/commandline.h"
#include "app/drivelabel.h"
#include "app/mainform.h"
#include "app/settings.h"
#include "platform/vcl/application.h"

namespace {
volatile std::sig_atomic_t g_stopSignal = 0;
void onStopSignal(int) { g_stopSignal = 1; }

// SIGINT and SIGTERM only note the stop while the job runs; the job sees it
// before its next cylinder.
class StopSignals {
 public:
  StopSignals() {
    g_stopSignal = 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  bool caught() const { return g_stopSignal != 0; }

 private:
  struct sigaction previousInt_ = {}, previousTerm_ = {};
};

// The progress on standard error: on a terminal one line that is written
// over, elsewhere (a log) a line at every tenth.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what) : what_(std::move(what)), terminal_(isatty(STDERR_FILENO) != 0) {}

  void show(int percent, const std::string& detail) {
    if (percent <= shown_ && detail == detail_) return;
    if (terminal_) {
      std::string line = what_ + " " + std::to_string(percent) + "%";
      if (!detail.empty()) line += "  " + detail;
      const std::size_t width = line.size();
      if (line.size() < width_) line.append(width_ - line.size(), ' ');
      width_ = width;
      std::fprintf(stderr, "\r%s", line.c_str());
      open_ = true;
    } else if (percent / 10 > shown_ / 10 || shown_ < 0) {
      std::fprintf(stderr, "%s %d%%\n", what_.c_str(), percent / 10 * 10);
    }
    if (percent > shown_) shown_ = percent;
    detail_ = detail;
    std::fflush(stderr);
  }
  // Ends the updating line before anything else is written.
  void finish() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
    width_ = 0;
  }

 private:
  std::string what_;
  bool terminal_;
  bool open_ = false;
  std::size_t width_ = 0;
  int shown_ = -1;
  std::string detail_;
};

// Follows the job's progress bar and cylinder line.
class ProgressPeer : public TPeer {
 public:
  ProgressPeer(TFMainform& form, ProgressLine& line) : form_(form), line_(line) {}
  void Changed() override {
    // The bar goes back to 0 as the job ends; that is no progress.
    if (form_.FBusy) line_.show(form_.PBStatus->Position(), form_.LCylinderStatus->Caption());
  }

 private:
  TFMainform& form_;
  ProgressLine& line_;
};

// The renderer of the mode: no window; a pump notes a stop signal as the
// window's confirmed stop, and a box is its text on standard error.
class ScriptRenderer : public TRenderer {
 public:
  ScriptRenderer(TFMainform& form, ProgressLine& line, const StopSignals& signals)
      : form_(form), line_(line), signals_(signals) {}
  void pump() override {
    if (signals_.caught() && form_.FBusy && !form_.FStopRequested) {
      form_.FStopRequested = true;
      stopped_ = true;
    }
  }
  int messageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    line_.finish();
    std::string shown = text;
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    std::fprintf(stderr, "setup.exe: %s: %s\n", caption.c_str(), shown.c_str());
    std::fflush(stderr);
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;  // nobody is asked
  }
  bool stopped() const { return stopped_; }

 private:
  TFMainform& form_;
  ProgressLine& line_;
  const StopSignals& signals_;
  bool stopped_ = false;
};

std::string letter(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// "/dev/fd0 (floppy drive, 1.44 MB (1,474,560 bytes))"
std::string targetText(const DriveTarget& target) {
  return target.path + " (" + driveKindText(target.kind) + ", " + driveSizeText(target.size) + ")";
}
}  // namespace

int scriptListDrives() {
  for (int drive = 0; drive < 2; ++drive) {
    const DriveTarget target = win32_describedrive(drive);
    if (target.kind == DriveKind::kNone) {
      std::printf("%s  no disk found\n", letter(drive).c_str());
      continue;
    }
    std::printf("%s  %s\n", letter(drive).c_str(), targetText(target).c_str());
    if (!target.refusal.empty()) std::printf("    would be refused: %s\n", target.refusal.c_str());
  }
  return kExitWritten;
}

int scriptWrite(int drive, bool format, bool yes) {
  const DriveTarget target = win32_describedrive(drive);
  if (target.kind == DriveKind::kNone) {
    std::fprintf(stderr, "setup.exe: %s: no disk found\n", letter(drive).c_str());
    return kExitUsage;
  }
  if (!target.refusal.empty()) {
    std::fprintf(stderr, "setup.exe: %s %s would be refused: %s\n", letter(drive).c_str(), targetText(target).c_str(),
                 target.refusal.c_str());
    return kExitUsage;
  }
  if (!yes) {
    std::fprintf(stderr,
                 "setup.exe: this would overwrite ALL DATA on %s %s.\n"
                 "Nothing was written; add --yes to write the disk.\n",
                 letter(drive).c_str(), targetText(target).c_str());
    return kExitUsage;
  }

  StopSignals signals;
  Application->Initialize();
  char title[1024];
  std::snprintf(title, sizeof title, kTitleFormat, kVersionText);
  Application->Title = title;
  TFMainform form;
  form.CBDrive->SetItemIndex(drive);
  form.CBFormat->SetChecked(format);
  ProgressLine line("Writing " + letter(drive));
  form.PBStatus->SetPeer(std::make_unique<ProgressPeer>(form, line));
  form.LCylinderStatus->SetPeer(std::make_unique<ProgressPeer>(form, line));
  ScriptRenderer renderer(form, line, signals);
  TRenderer* previous = Application->Renderer();
  Application->SetRenderer(&renderer);
  const bool written = !signals.caught() && form.CreateDisk();
  Application->SetRenderer(previous);
  line.finish();
  form.PBStatus->SetPeer(nullptr);
  form.LCylinderStatus->SetPeer(nullptr);

  if (signals.caught()) {
    std::fprintf(stderr, "setup.exe: stopped; the disk in %s has no boot sector.\n", letter(drive).c_str());
    return kExitStopped;
  }
  if (!written) return kExitFailed;
  std::fprintf(stderr, "setup.exe: the disk in %s was written and checked.\n", letter(drive).c_str());
  return kExitWritten;
}
