#include "platform/vcl/graphics.h"

#include <cstdio>

TColor ColorToRGB(TColor color) {
  if ((color & 0x80000000u) == 0) return color & 0x00FFFFFFu;
  switch (color) {
    case clWindowText: return 0x000000;
    case clHighlight: return 0x6A240A;  // classic selection blue
    case clBtnFace:
    default: return 0xC8D0D4;  // classic 3-D face grey
  }
}

namespace {
bool xpmSize(const char* const* xpm, int& width, int& height) {
  width = height = 0;
  if (!xpm || !xpm[0]) return false;
  return std::sscanf(xpm[0], "%d %d", &width, &height) == 2 && width > 0 && height > 0;
}
}  // namespace

int TPicture::Width() const {
  int w, h;
  return xpmSize(xpm, w, h) ? w : 0;
}

int TPicture::Height() const {
  int w, h;
  return xpmSize(xpm, w, h) ? h : 0;
}
