// What the wizard says after a job that did not finish.
#pragma once

#include "app/job/disk_job.h"

// Whether a job that did not finish had begun to change the disk: a format
// or a write was tried, or a stop came after the first cylinder. Such a disk
// has no boot sector.
bool jobChangedDisk(const JobResult& result);
