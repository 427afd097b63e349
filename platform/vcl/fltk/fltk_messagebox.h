// The framework's modal message box in FLTK: caption, text and buttons, no
// icon. It runs its own loop, so boxes nest (a box may open over a box).
#pragma once

#include <string>

int fltkMessageBox(const std::string& text, const std::string& caption, unsigned flags);
