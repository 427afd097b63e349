#include "app/job/open_target.h"

#include "app/job/floppy_target.h"

namespace {

std::unique_ptr<DiskTarget> floppyTarget(const DriveEntry& entry) { return std::make_unique<FloppyTarget>(entry); }

// How a kind of drive is driven, where the Windows calls of the floppy code
// (FloppyTarget) do not drive it. A kind that is written another way adds
// its row here.
struct TargetProvider {
  DriveKind kind;
  std::unique_ptr<DiskTarget> (*make)(const DriveEntry& entry);
};
constexpr TargetProvider kProviders[] = {
    {DriveKind::kFloppyDrive, floppyTarget},
};

}  // namespace

std::unique_ptr<DiskTarget> diskjob_target(const DriveEntry& entry) {
  for (const TargetProvider& provider : kProviders)
    if (provider.kind == entry.kind) return provider.make(entry);
  return floppyTarget(entry);  // every kind the floppy device object opens
}

std::unique_ptr<DiskTarget> diskjob_targetbyid(const std::string& id) { return diskjob_target(catalogue_describe(id)); }
