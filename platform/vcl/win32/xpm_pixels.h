// The pixels of an XPM picture (the format's C array form, one character a
// pixel, colours as #RRGGBB or None), for renderers that draw bitmaps.
#pragma once

#include <cstdint>
#include <vector>

struct XpmPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, row by row
  std::vector<bool> transparent;   // "None"
};

// False for a picture it cannot read (then nothing is drawn).
bool xpmPixels(const char* const* xpm, XpmPixels& out);
