// What the wizard and script mode say about a job: the sentence of a
// failure for what the target is, its cause as a sentence, and whether a job
// that did not finish had changed the disk.
#pragma once

#include <string>

#include "app/job/disk_job.h"

// Whether a job that did not finish had begun to change the disk: a format
// or a write was tried, or a stop came after the first cylinder. Such a disk
// has no boot sector.
bool jobChangedDisk(const JobResult& result);

// What the job worked on, as far as its words go: a drive keeps the wizard's
// own sentences; an image file is no floppy, and is spoken of as a file.
enum class JobTargetKind { kDrive, kImageFile };

// The sentence of a failure: diskjob_message for a drive ("Error writing.
// Please try another disk."); for an image file "Unable to write the image
// file." or, reading it (verifying), "Unable to read the image file.". A
// file is filled, not formatted: a failed format is a failed write. Empty
// for kNone and kDecode.
std::string jobFailureMessage(JobResult::Failure failure, JobTargetKind kind, bool verifying);

// A cause as a sentence of its own: a capital first (unless it begins with
// a name or a path, which keep their spelling), a full stop last.
std::string jobSentence(std::string cause);

// The whole text of a failure's box: its sentence, then the cause, where
// one is known, as a paragraph of its own.
std::string jobFailureText(const JobResult& result, JobTargetKind kind, bool verifying);
