// The FLTK widgets behind the framework's controls.
#pragma once

class TControl;
class TForm;
class TFltkRenderer;

// Builds the window of a form with a widget for each control, in the
// controls' tab order, and attaches the peers that keep them in step.
void fltkAttach(TForm& form, TFltkRenderer& renderer);
// Gives the control's widget the keyboard focus; false when it has none or
// the widget does not take it.
bool fltkGiveFocus(TControl& control);
// Detaches the peers of a form's controls, children first, which removes
// their widgets; the form's own peer goes last and deletes the window.
void fltkDetach(TForm& form);
// Opens the list of a drop-down list control from the keyboard, as Space on
// it does; false when it has no list widget.
bool fltkOpenList(TControl& control);
