// The application object of the window framework: title, message pump and
// modal message boxes. What actually draws is a renderer behind TRenderer;
// without one (tools, tests) the object still keeps its state and answers.
#pragma once

#include <functional>
#include <string>

// Message box flags and answers, numbered as the framework's callers expect.
enum : unsigned {
  MB_OK = 0x00000000,
  MB_OKCANCEL = 0x00000001,
  MB_YESNO = 0x00000004,
  MB_ICONQUESTION = 0x00000020,
  MB_ICONEXCLAMATION = 0x00000030,
  MB_TYPEMASK = 0x0000000F,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// What draws the application's windows and dialogs. A renderer is installed
// once at start-up (a window system or a text terminal).
class TRenderer {
 public:
  virtual ~TRenderer() = default;
  // Handles pending input without waiting.
  virtual void pump() = 0;
  // Shows a modal box and returns the button pressed (IDOK, IDYES, ...).
  virtual int messageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// Answers message boxes in place of a user; a test installs one to script the
// answers and to see every box that was shown.
using TMessageBoxResponder =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

class TApplication {
 public:
  void Initialize() {}
  std::string Title;

  // Lets the renderer handle whatever input is pending, then returns.
  void ProcessMessages();
  // A modal box; returns the button pressed.
  int MessageBox(const char* text, const char* caption, unsigned flags);

  void SetRenderer(TRenderer* renderer) { renderer_ = renderer; }
  TRenderer* Renderer() const { return renderer_; }
  void SetMessageBoxResponder(TMessageBoxResponder responder) { responder_ = std::move(responder); }
  // Called on every ProcessMessages, after the renderer; lets a test act
  // "during" a long operation as a user would.
  void SetPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }
  unsigned long PumpCount() const { return pumps_; }

 private:
  TRenderer* renderer_ = nullptr;
  TMessageBoxResponder responder_;
  std::function<void()> pumpHook_;
  unsigned long pumps_ = 0;
};

// The one application object of the program.
extern TApplication* Application;
