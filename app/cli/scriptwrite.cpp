#include "app/cli/scriptwrite.h"

#include <cstdio>
#include <string>

#include "app/cli/commandline.h"
#include "app/cli/script_system.h"
#include "app/drivelabel.h"
#include "app/jobend.h"
#include "app/job/disk_job.h"
#include "app/job/open_target.h"
#include "app/job/source/image_source.h"
#include "app/settings.h"
#include "platform/vcl/application.h"
#include "platform/vcl/keyboard.h"
#include "platform/win32/module.h"
#include "support/errreport.h"
#include "platform/catalogue/drive_catalogue.h"

namespace {
// The progress on standard error: on a terminal one line that is written
// over, elsewhere (a log) a line at every tenth.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what)
      : what_(std::move(what)), terminal_(scriptErrorIsTerminal()), wanted_(scriptShowsProgress()) {}

  void show(int percent, const std::string& detail) {
    if (!wanted_ || (percent <= shown_ && detail == detail_)) return;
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
  bool wanted_;  // no progress where the output ends in one message box
  bool open_ = false;
  std::size_t width_ = 0;
  int shown_ = -1;
  std::string detail_;
};

// Control characters that reached a message (in a name the system quoted)
// are never sent to the terminal raw.
std::string printableLine(const std::string& text) {
  std::string out;
  for (const char ch : text) out += (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ? '?' : ch;
  return out;
}

void sayNow(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgramName, printableLine(text).c_str()); }

void say(ProgressLine& line, const std::string& text) {
  line.finish();
  sayNow(text);
  std::fflush(stderr);
}

// A text of several lines or paragraphs as one line.
std::string oneLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\t') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\t')) ++i;
    out += ' ';
  }
  return out;
}

// The value after "label\t" in an error report's box; empty without one.
std::string reportField(const std::string& text, const std::string& label) {
  const std::size_t at = text.find("\n" + label + "\t");
  if (at == std::string::npos) return "";
  const std::size_t from = at + label.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

// The renderer of the mode: no window. A box is one line on standard error
// (an error report by its operation and message: the whole report is in the
// log); nobody is asked, so a box gets the answer that changes nothing
// (vclBoxKeys: No to a question, Cancel where the box has one).
class ScriptRenderer : public TRenderer {
 public:
  explicit ScriptRenderer(ProgressLine& line) : line_(line) {}
  void pump() override {}
  int messageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    const std::string error = reportField(text, "Error:"), module = reportField(text, "Module:");
    if (!error.empty() && !module.empty()) {
      // Where the whole report went: beside the program, elsewhere, or nowhere.
      std::string where = reportField(text, "Log   :");
      if (where.empty()) where = err_lastlogpath();
      say(line_, "application error in " + module + ": " + error +
                     (where.empty()                      ? ""
                      : where.compare(0, 4, "not ") == 0 ? " (the report was " + where + ")"
                                                         : " (the report is in " + where + ")"));
    } else {
      say(line_, caption + ": " + oneLine(text));
    }
    return vclBoxKeys(flags).unanswered;
  }

 private:
  ProgressLine& line_;
};

class RendererInstalled {
 public:
  explicit RendererInstalled(TRenderer& renderer) : previous_(Application->Renderer()) {
    Application->SetRenderer(&renderer);
  }
  ~RendererInstalled() { Application->SetRenderer(previous_); }
  RendererInstalled(const RendererInstalled&) = delete;
  RendererInstalled& operator=(const RendererInstalled&) = delete;

 private:
  TRenderer* previous_;
};

// The job's progress on the progress line, its pumps through the
// application (where a stop signal becomes the job's stop), and its
// failures in one line each, in the wizard's words.
class ScriptJob : public JobObserver {
 public:
  ScriptJob(ProgressLine& line, const StopRequests& signals, bool format, JobTargetKind kind, bool verifying)
      : line_(line), signals_(signals), format_(format), kind_(kind), verifying_(verifying) {}

  void progress(std::uint32_t c) override {
    if (c >= kDiskCylinders) {
      line_.show(100, "");
      return;
    }
    line_.show(static_cast<int>(c * 100 / kDiskCylinders),
               "Cylinder " + std::to_string(c + 1) + " of " + std::to_string(kDiskCylinders));
  }
  void pump(PumpPoint, std::uint32_t) override {
    Application->ProcessMessages();
    if (signals_.caught()) stop_ = true;
  }
  // The signal itself, not only what the last pump saw: a stop that came
  // after it (while the target opened, or a track was written) is seen here.
  bool stopRequested() override {
    if (signals_.caught()) stop_ = true;
    return stop_;
  }
  bool formatWanted() override { return format_; }
  void forceFormat() override { format_ = true; }
  void failed(const JobResult& result) override {
    if (result.failure == JobResult::Failure::kDecode) {
      say(line_, "Error Decompressing.");  // the codec's report came before
      return;
    }
    std::string text = "Error: " + oneLine(jobFailureMessage(result.failure, kind_, verifying_));
    if (!result.cause.empty()) text += " " + jobSentence(result.cause);
    if (result.failure == JobResult::Failure::kRead && result.unreadable > 1)
      text += " " + std::to_string(result.unreadable) + " sectors could not be read.";
    say(line_, text);
  }

 private:
  ProgressLine& line_;
  const StopRequests& signals_;
  bool format_;
  JobTargetKind kind_;
  bool verifying_;
  bool stop_ = false;
};

std::string letter(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// "/dev/fd0 (floppy drive, 1.44 MB, 1,474,560 bytes)"
std::string targetText(const DriveEntry& target) { return driveTargetText(target); }

// The drive catalogue's id of the target: a letter's, or the path.
std::string idOf(const ScriptTarget& target) {
  return target.drive >= 0 ? catalogue_letterid(target.drive) : target.path;
}

DriveEntry describeDrive(int drive) { return catalogue_describe(catalogue_letterid(drive)); }

DriveEntry describe(const ScriptTarget& target) { return catalogue_describe(idOf(target)); }

// A file is spoken of as a file, whether it was named or a drive stands for it.
JobTargetKind kindOf(const DriveEntry& found) {
  const bool file =
      found.kind == DriveKind::kImageFile || found.kind == DriveKind::kFolder || found.kind == DriveKind::kOtherFile;
  return file ? JobTargetKind::kImageFile : JobTargetKind::kDrive;
}

// "the disk in A:" for a device, the image file by its full path (whether
// named or reached through a drive letter).
std::string what(const ScriptTarget& target, const DriveEntry& found) {
  if (kindOf(found) == JobTargetKind::kImageFile && !found.path.empty())
    return drivePrintable(driveFullPath(found.path));
  return target.drive >= 0 ? "the disk in " + letter(target.drive) : drivePrintable(driveFullPath(target.path));
}

// A sentence without its full stop, to go on with.
std::string withoutStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// Checks the target before a job: 0 when it may go on, else the exit status
// after saying why not, in one sentence.
int refusedTarget(const ScriptTarget& target, const DriveEntry& found, bool verifying) {
  if (found.kind == DriveKind::kNone) {
    // The same status as a file that is not there: nothing to work on.
    sayNow(letter(target.drive) + " no disk found: " + driveNotFoundHint(target.drive) + "; or name an image file (" +
           (verifying ? "--verify" : "--write") + " FILE).");
    return verifying ? kExitFailed : kExitUsage;
  }
  if (!found.refusal.empty()) {
    // The cause says what the target is; it names the file or device itself
    // in most cases, and the drive letter or the path goes before it where not.
    const std::string cause = withoutStop(found.cause.empty() ? found.refusal : found.cause);
    const std::string full = driveFullPath(found.path), name = full.substr(full.find_last_of('/') + 1);
    const bool named = cause.compare(0, found.path.size(), found.path) == 0 ||
                       cause.compare(0, full.size(), full) == 0 || cause.compare(0, name.size() + 1, name + " ") == 0;
    std::string subject;
    if (target.drive >= 0)
      subject = letter(target.drive) + " ";
    else if (!named)
      subject = drivePrintable(full) + ": ";
    sayNow(subject + (subject.empty() ? withoutStop(jobSentence(cause)) : cause) + "; nothing was written.");
    return kExitUsage;
  }
  return 0;
}

std::unique_ptr<DiskTarget> jobTarget(const ScriptTarget& target) {
  return diskjob_targetbyid(idOf(target));
}

// "Writing A:" or "Verifying /tmp/x.img": what the progress line is about.
std::string progressName(const char* doing, const ScriptTarget& target) {
  return std::string(doing) + " " +
         (target.drive >= 0 ? letter(target.drive) : drivePrintable(driveFullPath(target.path)));
}

// Runs one job of the disk on the target, its boxes said as lines and its
// progress on the line; nothing when a stop came before it began.
JobResult runJob(const ScriptTarget& target, JobResult (DiskJob::*job)(), bool format, JobTargetKind kind,
                 const StopRequests& signals, ProgressLine& line) {
  ScriptRenderer renderer(line);
  const RendererInstalled installed(renderer);
  JobResult result;
  if (!signals.caught()) {
    const std::unique_ptr<DiskTarget> disk = jobTarget(target);
    ArchiveImageSource source(win32_moduleimage());
    ScriptJob observer(line, signals, format, kind, job == &DiskJob::verify);
    DiskJob diskJob(*disk, source, observer);
    result = (diskJob.*job)();
  }
  line.finish();
  return result;
}

std::string imageName() {
  char title[64];
  std::snprintf(title, sizeof title, kTitleFormat, kVersionText);
  return std::string("the ") + title + " image";
}
}  // namespace

int scriptListDrives() {
  for (int drive = 0; drive < 2; ++drive) {
    const DriveEntry target = describeDrive(drive);
    if (target.kind == DriveKind::kNone) {
      std::printf("%s  no disk found (%s)\n", letter(drive).c_str(), driveNotFoundHint(drive).c_str());
      continue;
    }
    std::printf("%s  %s\n", letter(drive).c_str(), targetText(target).c_str());
    if (!target.refusal.empty()) std::printf("    cannot be written: %s.\n", withoutStop(target.refusal).c_str());
  }
  return kExitWritten;
}

int scriptWrite(const ScriptTarget& target, bool format, bool yes) {
  const DriveEntry found = describe(target);
  if (const int refused = refusedTarget(target, found, false)) return refused;
  if (!yes) {
    const std::string name = target.drive >= 0 ? letter(target.drive) + " " : "";
    // A file that is not there yet loses nothing: it would only be made.
    const char* const deed = found.missing ? "create" : "overwrite ALL DATA on";
    std::fprintf(stderr,
                 "%s: this would %s %s%s.\n"
                 "Nothing was written; add --yes to write the disk.\n",
                 kProgramName, deed, name.c_str(), targetText(found).c_str());
    return kExitUsage;
  }

  StopRequests signals;
  ProgressLine line(progressName("Writing", target));
  const JobResult result = runJob(target, &DiskJob::write, format, kindOf(found), signals, line);
  const std::string name = what(target, found);

  if (result.outcome == JobResult::Outcome::kWritten) {
    // A stop that came after the last cylinder found the disk whole.
    say(line, name + " was written and checked" + (result.lateStop ? "; the stop came after its last cylinder." : "."));
    return kExitWritten;
  }
  // Stopped: seen by the job, or before it began. A job that failed has
  // said why; its status stays 1.
  if (result.outcome == JobResult::Outcome::kStopped ||
      (signals.caught() && result.failure == JobResult::Failure::kNone)) {
    // Before the first byte (or before the job began) nothing was written.
    const bool untouched = result.untouched || result.outcome != JobResult::Outcome::kStopped;
    say(line, "stopped; " + name + (untouched ? " is unchanged." : " has no boot sector."));
    return signals.exitStatus();
  }
  return kExitFailed;
}

int scriptVerify(const ScriptTarget& target) {
  const DriveEntry found = describe(target);
  // A drive that stands for nothing has nothing to read; any other target is
  // judged by the read-only open, which says why it cannot be read.
  if (found.kind == DriveKind::kNone) return refusedTarget(target, found, true);
  StopRequests signals;
  ProgressLine line(progressName("Verifying", target));
  const JobResult result = runJob(target, &DiskJob::verify, false, kindOf(found), signals, line);

  const std::string name = what(target, found);
  switch (result.outcome) {
    case JobResult::Outcome::kVerified: say(line, name + " holds " + imageName() + "."); return kExitWritten;
    case JobResult::Outcome::kDiffers: {
      std::string text = name;
      if (result.differing) {
        text += " differs from " + imageName() + ": first at cylinder " + std::to_string(result.cylinder) + ", head " +
                std::to_string(result.head) + ", sector " + std::to_string(result.sector) + "; " +
                std::to_string(result.differing) + (result.differing == 1 ? " sector differs" : " sectors differ");
        if (result.noBootSector) text += ", and it has no boot sector";
        text += ".";
      } else {
        text += " has no boot sector: the job that wrote it did not finish. Write it again.";
      }
      say(line, text);
      return kExitFailed;
    }
    case JobResult::Outcome::kStopped:
      say(line, "stopped; " + name + " was not verified to the end.");
      return signals.exitStatus();
    default:
      if (signals.caught() && result.failure == JobResult::Failure::kNone) {
        say(line, "stopped; " + name + " was not verified.");
        return signals.exitStatus();
      }
      return kExitFailed;
  }
}
