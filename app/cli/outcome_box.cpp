// The outcome of script mode in a message box, for a run with nobody to
// read its lines.
#include <cstdio>

#include "app/cli/script_system.h"
#include "app/settings.h"
#include "platform/vcl/application.h"

void scriptShowOutcome(const std::string& text, int status) {
  char title[64];
  std::snprintf(title, sizeof title, kTitleFormat, kVersionText);
  Application->MessageBox(text.c_str(), title, status == 0 ? MB_OK : MB_OK | MB_ICONSTOP);
}
