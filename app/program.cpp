#include "app/program.h"

#include <cstdio>

#include "app/mainform.h"
#include "app/settings.h"
#include "platform/vcl/application.h"
#include "platform/vcl/sysutils.h"

int tarnwellMain() {
  try {
    Application->Initialize();
    char title[1024];
    std::snprintf(title, sizeof title, kTitleFormat, kVersionText);
    Application->Title = title;
    Application->CreateForm(FMainform);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  return 0;
}
