// Picks what draws the program: a window on the X display when one can be
// opened, else the text terminal the program runs in (a machine without a
// desktop, reached over SSH). The chosen renderer is installed as the
// application's renderer until the returned object goes.
#pragma once

#include <memory>

class TRenderer;

// Null, with the reason on stderr, when there is neither a display nor a
// terminal.
std::unique_ptr<TRenderer> chooseRenderer();
