// Draws the framework's forms in FLTK 1.3 windows: every control becomes an
// FLTK widget that follows the control's state, pending input is handled by
// Fl::check, the message loop is Fl::wait, and message boxes are a small
// modal dialog of our own (no icon, and they nest).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/application.h"

class TFltkRenderer : public TRenderer {
 public:
  // Opens the X display for FLTK; false when there is none (FLTK itself
  // would end the program).
  static bool openDisplay();

  TFltkRenderer();
  // Takes every window down again and detaches all peers.
  ~TFltkRenderer() override;
  TFltkRenderer(const TFltkRenderer&) = delete;
  TFltkRenderer& operator=(const TFltkRenderer&) = delete;

  void pump() override;
  int messageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  // FLTK's native file chooser (fltk_savedialog.h).
  TSaveDialogAnswer saveDialog(const TSaveDialogRequest& request) override;
  void attachForm(TForm& form) override;
  void run(const std::function<bool()>& keepRunning) override;
  // Starts the opener (xdg-open) and goes on; when it fails, a box shows
  // the address.
  bool openAddress(const std::string& address) override;
  bool onDesktop() const override { return true; }

  // A form's peer leaves the list when it goes.
  void formDetached(TForm* form);

 private:
  std::vector<TForm*> forms_;
};
