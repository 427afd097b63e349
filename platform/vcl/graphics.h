// Colours, fonts, cursors and pictures as the controls hold them.
#pragma once

#include <cstdint>
#include <string>

// 0x00BBGGRR; values with the top bit set name a system colour.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clHighlight = 0x8000000D;
constexpr TColor clDefault = 0x20000000;

// The colour a renderer paints for a colour value: system colours resolved
// to the classic desktop scheme, plain colours passed through.
TColor ColorToRGB(TColor color);
inline unsigned GetRValue(TColor c) { return c & 0xFF; }
inline unsigned GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline unsigned GetBValue(TColor c) { return (c >> 16) & 0xFF; }

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = 11;  // character height in pixels
  unsigned Style = 0;
  TColor Color = clWindowText;
  bool operator==(const TFont& o) const {
    return Name == o.Name && Height == o.Height && Style == o.Style && Color == o.Color;
  }
};

enum TCursor { crDefault, crHandPoint };

// A picture held as XPM source lines (the format's own C array form).
struct TPicture {
  const char* const* xpm = nullptr;
  bool Empty() const { return xpm == nullptr; }
  // Width and height from the XPM header line; 0 x 0 when empty or unreadable.
  int Width() const;
  int Height() const;
};
