#include "platform/vcl/application.h"

#include <cstdio>

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

void TApplication::ProcessMessages() {
  ++pumps_;
  if (renderer_) renderer_->pump();
  if (pumpHook_) pumpHook_();
}

int TApplication::MessageBox(const char* text, const char* caption, unsigned flags) {
  const std::string t = text ? text : "";
  const std::string c = caption ? caption : "";
  if (responder_) return responder_(t, c, flags);
  if (renderer_) return renderer_->messageBox(t, c, flags);
  // Nobody can answer: say it on stderr and take the answer that changes nothing.
  std::fprintf(stderr, "[%s]\n%s\n", c.c_str(), t.c_str());
  switch (flags & MB_TYPEMASK) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}
