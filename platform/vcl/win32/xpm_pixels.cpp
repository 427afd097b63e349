#include "platform/vcl/win32/xpm_pixels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

bool xpmPixels(const char* const* xpm, XpmPixels& out) {
  if (!xpm || !xpm[0]) return false;
  int width = 0, height = 0, colours = 0, perPixel = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 || width <= 0 || height <= 0 ||
      colours <= 0 || perPixel != 1 || width > 4096 || height > 4096)
    return false;
  struct Colour {
    std::uint32_t rgb = 0;
    bool none = false;
  };
  std::map<char, Colour> table;
  for (int i = 1; i <= colours; ++i) {
    const char* line = xpm[i];
    if (!line || std::strlen(line) < 4) return false;
    const char* value = std::strstr(line + 1, " c ");
    if (!value) return false;
    value += 3;
    Colour colour;
    if (*value == '#' && std::strlen(value) >= 7)
      colour.rgb = static_cast<std::uint32_t>(std::strtoul(std::string(value + 1, 6).c_str(), nullptr, 16));
    else
      colour.none = true;  // "None", or a name this reader does not know
    table[line[0]] = colour;
  }
  out.width = width;
  out.height = height;
  out.rgb.assign(static_cast<std::size_t>(width) * height, 0);
  out.transparent.assign(out.rgb.size(), false);
  for (int y = 0; y < height; ++y) {
    const char* row = xpm[1 + colours + y];
    if (!row || std::strlen(row) < static_cast<std::size_t>(width)) return false;
    for (int x = 0; x < width; ++x) {
      const auto found = table.find(row[x]);
      if (found == table.end()) return false;
      const std::size_t at = static_cast<std::size_t>(y) * width + x;
      out.rgb[at] = found->second.rgb;
      out.transparent[at] = found->second.none;
    }
  }
  return true;
}
