// The framework's modal message box in FLTK: caption, text and buttons, no
// icon. It runs its own loop, so boxes nest (a box may open over a box).
#pragma once

#include <string>

int fltk_messagebox(const std::string& text, const std::string& caption, unsigned flags);

// Tabs become spaces up to the next multiple of eight characters, as the
// desktop's message boxes line up "Name:\tvalue" pairs.
std::string fltk_expandtabs(const std::string& text);
