// Draws the framework's forms in a text terminal, for machines without a
// display (reached over SSH, say). Each form is a framed 80 x 24 window
// centred on the terminal; its controls follow their state through peers
// that ask for a repaint; keys act on the form as TermFormInput says;
// message boxes are modal boxes over the form, and they nest. Pending keys
// are handled by pump() without waiting, so a long job that pumps stays
// answerable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/application.h"
#include "platform/vcl/term/term_screen.h"

class TermBox;
class TermFormInput;
class TermPathField;

class TTermRenderer : public TRenderer {
 public:
  // Whether standard input and output are a terminal to draw in.
  static bool available();

  TTermRenderer();
  // Detaches all peers and gives the terminal back.
  ~TTermRenderer() override;
  TTermRenderer(const TTermRenderer&) = delete;
  TTermRenderer& operator=(const TTermRenderer&) = delete;

  // Takes the terminal; false when it cannot be driven, and openProblem()
  // says why when the wizard cannot be drawn in it.
  bool open();
  static std::string openProblem() { return TermScreen::openProblem(); }
  // The renderer that has the terminal, or null.
  static TTermRenderer* current();

  void pump() override;
  int messageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  // A one-line field for the path, with Tab completion (TermPathField).
  TSaveDialogAnswer saveDialog(const TSaveDialogRequest& request) override;
  void attachForm(TForm& form) override;
  void run(const std::function<bool()>& keepRunning) override;

  // Hands the terminal to the desktop's opener (xdg-open, which may start a
  // text browser) for the address, and takes it back when the opener ends.
  // When nothing could open it, a box shows the address instead.
  bool openAddress(const std::string& address) override;
  // For polkit's text agent: the screen is put away meanwhile and drawn again.
  void lendTerminal(bool lend) override;

  // A control changed: paint again before the next wait.
  void invalidate() { dirty_ = true; }
  // A form's peer leaves the list when it goes.
  void formDetached(TForm* form);

 private:
  // The form that takes keys: the last shown one.
  TermFormInput* activeInput() const;
  void handleKey(const TermKey& key);
  void paint();

  TermScreen screen_;
  std::vector<std::unique_ptr<TermFormInput>> forms_;
  std::vector<const TermBox*> boxes_;
  const TermPathField* pathField_ = nullptr;
  bool dirty_ = true;
};
