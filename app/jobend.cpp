#include "app/jobend.h"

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
