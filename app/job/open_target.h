// The disk job's target for a drive catalogue entry, by its id: the one
// place that knows how each kind of drive is driven.
#pragma once

#include <memory>
#include <string>

#include "app/job/disk_target.h"
#include "platform/catalogue/drive_catalogue.h"

// The target the entry's kind is driven through (kProviders in
// open_target.cpp), not yet opened; DiskJob opens it.
std::unique_ptr<DiskTarget> diskjob_target(const DriveEntry& entry);
// The same for an id (drive_catalogue.h), described now.
std::unique_ptr<DiskTarget> diskjob_targetbyid(const std::string& id);
