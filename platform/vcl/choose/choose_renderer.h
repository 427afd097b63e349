// Picks what draws the program: a window on the X display when one can be
// opened, else the text terminal the program runs in (a machine without a
// desktop, reached over SSH). The chosen renderer is installed as the
// application's renderer until the returned object goes.
#pragma once

#include <memory>
#include <string>

class TRenderer;

// Null, with the reason on stderr, when there is neither a display nor a
// terminal. When DISPLAY is set but no window could be shown there, the
// terminal is chosen and windowProblem (when given) says why, for the user
// once the terminal is given back.
std::unique_ptr<TRenderer> chooseRenderer(std::string* windowProblem = nullptr);
