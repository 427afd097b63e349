#include "app/jobend.h"

#include <cctype>

bool jobChangedDisk(const JobResult& result) {
  switch (result.outcome) {
    case JobResult::Outcome::kStopped: return result.stoppedBefore > 0;
    case JobResult::Outcome::kFailed:
      return result.failure == JobResult::Failure::kFormat || result.failure == JobResult::Failure::kWrite ||
             result.failure == JobResult::Failure::kCrc ||
             (result.failure == JobResult::Failure::kDecode && result.cylinder > 0);
    default: return false;
  }
}

std::string jobFailureMessage(JobResult::Failure failure, JobTargetKind kind, bool verifying) {
  if (kind == JobTargetKind::kImageFile) {
    switch (failure) {
      case JobResult::Failure::kOpen:
        return verifying ? "Unable to read the image file." : "Unable to write the image file.";
      case JobResult::Failure::kFormat:
      case JobResult::Failure::kWrite: return "Unable to write the image file.";
      case JobResult::Failure::kRead: return "Unable to read the image file.";
      default: break;
    }
  }
  return diskjob_message(failure);
}

std::string jobSentence(std::string cause) {
  while (!cause.empty() && (cause.back() == ' ' || cause.back() == '\n')) cause.pop_back();
  if (cause.empty()) return cause;
  // The first word is a word of the sentence, not a name: "small.img holds
  // ..." and "/dev/sdb is ..." keep their spelling.
  const std::string first = cause.substr(0, cause.find(' '));
  if (first.find_first_of("/.:_") == std::string::npos && std::islower(static_cast<unsigned char>(cause[0])))
    cause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cause[0])));
  if (cause.back() != '.' && cause.back() != '!' && cause.back() != '?') cause += '.';
  return cause;
}

std::string jobFailureText(const JobResult& result, JobTargetKind kind, bool verifying) {
  std::string text = jobFailureMessage(result.failure, kind, verifying);
  if (!result.cause.empty()) text += "\n\n" + jobSentence(result.cause);
  return text;
}
