// The wizard's picture (163 x 313) and the program icon (32 x 32), 16 colours
// each, as XPM source (made by make_art.py).
#pragma once

extern const char* const* const artPicture;
extern const char* const* const artIcon;
