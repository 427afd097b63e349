// The words of a job's failure for what its target is: a drive keeps the
// wizard's own sentences, an image file is spoken of as a file.
#include "app/jobend.h"

#include <gtest/gtest.h>

TEST(JobWords, ADriveKeepsItsSentencesAndAnImageFileIsAFile) {
  using F = JobResult::Failure;
  const struct {
    F failure;
    bool verifying;
    const char* drive;
    const char* file;
  } cases[] = {
      {F::kOpen, false,
       "Unable to open drive.\n\nA disk must be present, the drive not in use, and formatted as 1.44mb.",
       "Unable to write the image file."},
      {F::kOpen, true,
       "Unable to open drive.\n\nA disk must be present, the drive not in use, and formatted as 1.44mb.",
       "Unable to read the image file."},
      // A file is filled, not formatted: a failed format is a failed write.
      {F::kFormat, false, "Error formatting.  Please try another disk.", "Unable to write the image file."},
      {F::kWrite, false, "Error writing.  Please try another disk.", "Unable to write the image file."},
      {F::kRead, true, "Error reading.  Please try another disk.", "Unable to read the image file."},
      // What is not about the target is said alike.
      {F::kCrc, false, "CRC on disk failed.", "CRC on disk failed."},
      {F::kCorrupted, false, "This setup.exe is corrupted, please download it again.",
       "This setup.exe is corrupted, please download it again."},
      {F::kNoMemory, false, "Not enough memory.", "Not enough memory."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(jobFailureMessage(c.failure, JobTargetKind::kDrive, c.verifying), c.drive);
    EXPECT_EQ(jobFailureMessage(c.failure, JobTargetKind::kImageFile, c.verifying), c.file);
  }
}

TEST(JobWords, ACauseIsASentenceOfItsOwn) {
  const struct {
    const char* cause;
    const char* sentence;
  } cases[] = {
      {"no such file or directory (missing.img).", "No such file or directory (missing.img)."},
      {"no permission to read /tmp/a.img", "No permission to read /tmp/a.img."},
      {"Cylinder 2, head 0: input/output error (/tmp/a.img).", "Cylinder 2, head 0: input/output error (/tmp/a.img)."},
      // A name or a path keeps its spelling.
      {"small.img holds 1,000 bytes", "small.img holds 1,000 bytes."},
      {"/dev/null is not a disk or an image file", "/dev/null is not a disk or an image file."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jobSentence(c.cause), c.sentence);
  JobResult result;
  result.failure = JobResult::Failure::kOpen;
  result.cause = "no such file or directory (missing.img).";
  // Not glued to the sentence before it: a paragraph of its own.
  EXPECT_EQ(jobFailureText(result, JobTargetKind::kImageFile, true),
            "Unable to read the image file.\n\nNo such file or directory (missing.img).");
}
