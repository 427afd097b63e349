// What each kind of control is to the terminal renderer, decided in one
// place (the painting of each kind is in term_paint.cpp): a kind that the
// framework adds must be decided here before the renderer compiles.
#pragma once

class TControl;

struct TermKindTraits {
  // Drawn in one row whatever its height (text, buttons, check boxes,
  // drop-down lists, progress bars); the others take the rows of their height.
  bool oneRow = false;
  // The cells its content needs: what must fit right of a picture.
  int contentWidth = 0;
  // The accelerator in its caption presses it (buttons, check boxes).
  bool accelerated = false;
  // A picture: at the form's left edge it gives up columns to the text
  // right of it (term_layout.h).
  bool picture = false;
  // With the hand cursor and a click handler it is a link (labels).
  bool linkable = false;
};

TermKindTraits termKindTraits(const TControl& control);
