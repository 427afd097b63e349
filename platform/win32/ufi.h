// Track formatting on a USB floppy drive of the UFI command set: one FORMAT
// UNIT command per track, sent through the SCSI generic pass-through of its
// block device, with the format descriptor of the 1.44 MB disk.
#pragma once

#include "platform/win32/types.h"

struct UfiFormatRequest {
  BYTE command[12];     // the command block
  BYTE parameters[12];  // defect list header and format descriptor
};

// The request that formats cylinder 0 to 79, head 0 or 1, of a 1.44 MB disk.
UfiFormatRequest ufi_formatrequest(unsigned cylinder, unsigned head);

// Sends it to the drive open on fd: 0, the errno of a failed request, or EIO
// when the drive answers with an error.
int ufi_formattrack(int fd, unsigned cylinder, unsigned head);
