// FLTK widgets that pass the user's input on to their control.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>

#include <functional>

class TButton;
class TCheckBox;
class TComboBox;
class TControl;
class TForm;
class TLabel;

// A push button that Enter presses as well as Space, as a focused button
// does on the desktop this was designed for.
class PushButton : public Fl_Button {
 public:
  PushButton(int x, int y, int w, int h, const char* label = nullptr);
  void draw() override;
  int handle(int event) override;
};

// Text on its parent's colour; an underlined font draws the underline, a
// hand cursor shows over the text, and a click on the text clicks the label.
class LabelWidget : public Fl_Box {
 public:
  LabelWidget(TLabel& control, int x, int y, int w, int h);
  void draw() override;
  int handle(int event) override;

 private:
  bool overText() const;
  void textExtent(int& width, int& height) const;
  TLabel& control_;
};

class ButtonWidget : public PushButton {
 public:
  ButtonWidget(TButton& control, int x, int y, int w, int h);
  int handle(int event) override;

 private:
  TButton& control_;
};

class CheckBoxWidget : public Fl_Check_Button {
 public:
  CheckBoxWidget(TCheckBox& control, int x, int y, int w, int h);
  void draw() override;
  int handle(int event) override;

 private:
  TCheckBox& control_;
};

class ComboBoxWidget : public Fl_Choice {
 public:
  ComboBoxWidget(TComboBox& control, int x, int y, int w, int h);
  void draw() override;
  int handle(int event) override;

 private:
  TComboBox& control_;
};

// A progress bar with its percentage in the middle: white over the filled
// part, the label colour over the rest.
class ProgressWidget : public Fl_Progress {
 public:
  ProgressWidget(int x, int y, int w, int h);
  void draw() override;
};

// A picture drawn from the control's top left corner, whole (a label image
// would be inset by the label margin).
class PictureWidget : public Fl_Box {
 public:
  PictureWidget(int x, int y, int w, int h);
  void draw() override;
};

// The window of a form: the close box asks the form (and its OnCloseQuery);
// Enter and Escape do what platform/vcl/keyboard.h says (Escape closes the
// window only through the form). The form's active control decides where the
// keyboard focus goes: while that control is disabled or hidden, the window
// itself keeps the focus, so that no other button takes it over (and Enter
// presses nothing); Tab and Shift-Tab then move on from the control's place.
class FormWindow : public Fl_Double_Window {
 public:
  FormWindow(TForm& form, int w, int h);
  int handle(int event) override;

 private:
  TForm& form_;
};

// Thickens a focused widget's focus mark to the desktop's scale: drawOne
// draws one ring of it (the widget's own draw_focus) at the place given.
void fltkDrawFocusMark(Fl_Widget& widget, const std::function<void(int, int, int, int)>& drawOne);

// Tells the control's form that the widget took the focus.
void fltkFocusTaken(TControl& control);
