// Paints a form's state into a canvas: a framed window with the caption in
// its top edge and the keys (or the address that the focused link opens, its
// hint) in its bottom edge; pictures as empty frames,
// panels with a bevel as lines, labels as text (bold, underlined, link
// colour), buttons as "[ Next > ]", check boxes as "[x] text", drop-down
// lists as "[ A: v]" with the open list below, progress bars filled to their
// position with the percentage in the middle. The focused control shows in
// reverse; disabled controls are dim; accelerators are underlined.
#pragma once

#include <string>

class TermCanvas;
class TermFormInput;

// Paints the form with its top left corner at (row, col) of the canvas; a
// hidden form paints nothing.
void termPaintForm(TermCanvas& canvas, int row, int col, const TermFormInput& input);

// The keys of what has the focus in the bottom edge of the form whose top
// left corner is at (row, col), in place of the form's own: a box that is
// up shows its keys there.
void termPaintKeysHelp(TermCanvas& canvas, int row, int col, const std::string& help);
