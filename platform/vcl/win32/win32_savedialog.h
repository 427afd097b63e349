// The Windows renderer's save dialog: the system's own (GetSaveFileNameW),
// which also asks before an existing file is replaced.
#pragma once

#include "platform/vcl/save_dialog.h"

TSaveDialogAnswer win32SaveDialog(const TSaveDialogRequest& request);
