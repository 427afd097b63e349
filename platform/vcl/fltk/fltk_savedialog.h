// The window's save dialog: FLTK's native file chooser, which shows the
// desktop's own (GTK) dialog where its libraries are on the machine and
// FLTK's own chooser where they are not.
#pragma once

#include "platform/vcl/save_dialog.h"

TSaveDialogAnswer fltkSaveDialog(const TSaveDialogRequest& request);
