// Draws the framework's forms with native Win32 windows and controls (BUTTON,
// STATIC, COMBOBOX, the common controls' progress bar), the system's message
// box for boxes, and the system's message loop.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/application.h"

class TWin32Renderer : public TRenderer {
 public:
  TWin32Renderer() = default;
  // Takes every window down again and detaches all peers.
  ~TWin32Renderer() override;
  TWin32Renderer(const TWin32Renderer&) = delete;
  TWin32Renderer& operator=(const TWin32Renderer&) = delete;

  void pump() override;
  int messageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  // The system's save dialog (win32_savedialog.h).
  TSaveDialogAnswer saveDialog(const TSaveDialogRequest& request) override;
  void attachForm(TForm& form) override;
  void run(const std::function<bool()>& keepRunning) override;
};
