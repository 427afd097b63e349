// The application object of the window framework: title, message pump and
// modal message boxes. What actually draws is a renderer behind TRenderer;
// without one (tools, tests) the object still keeps its state and answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/save_dialog.h"

class Exception;
class TForm;

// Message box flags and answers, numbered as the framework's callers expect.
enum : unsigned {
  MB_OK = 0x00000000,
  MB_OKCANCEL = 0x00000001,
  MB_ABORTRETRYIGNORE = 0x00000002,
  MB_YESNOCANCEL = 0x00000003,
  MB_YESNO = 0x00000004,
  MB_RETRYCANCEL = 0x00000005,
  MB_ICONSTOP = 0x00000010,
  MB_ICONQUESTION = 0x00000020,
  MB_ICONEXCLAMATION = 0x00000030,
  MB_TYPEMASK = 0x0000000F,
  MB_DEFBUTTON2 = 0x00000100,
  MB_DEFBUTTON3 = 0x00000200,
  MB_DEFMASK = 0x00000F00,
};
// The buttons each type shows and what its keys answer: platform/vcl/keyboard.h.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// What draws the application's windows and dialogs. A renderer is installed
// once at start-up (a window system or a text terminal).
class TRenderer {
 public:
  virtual ~TRenderer() = default;
  // Handles pending input without waiting.
  virtual void pump() = 0;
  // Shows a modal box and returns the button pressed (IDOK, IDYES, ...).
  virtual int messageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // Builds the window of a form before it is first shown and attaches a peer
  // to the form and to every control on it.
  virtual void attachForm(TForm& form) { (void)form; }
  // The message loop: waits for input and handles it until keepRunning()
  // turns false.
  virtual void run(const std::function<bool()>& keepRunning) { (void)keepRunning; }
  // Opens a web address with the desktop's opener in the renderer's own way,
  // and when no opener could open it, shows the address (vclShowUnopened).
  // False when the renderer leaves opening to the caller.
  virtual bool openAddress(const std::string& address) {
    (void)address;
    return false;
  }
  // Asks the user for a file to write (platform/vcl/save_dialog.h): the
  // system's own save dialog, or the renderer's own where there is none.
  // Without one, the user cannot be asked: a cancel.
  virtual TSaveDialogAnswer saveDialog(const TSaveDialogRequest& request) {
    (void)request;
    return {};
  }
  // Whether the program shows a window on a desktop, whose own agent then
  // asks the user what the system (polkit) wants to know.
  virtual bool onDesktop() const { return false; }
  // Lends the terminal to another program that asks the user something
  // (true) and takes it back (false); only a terminal renderer has one.
  virtual void lendTerminal(bool lend) { (void)lend; }
};

// The box that gives the user an address that nothing here could open.
void vclShowUnopened(const std::string& address);

// Answers message boxes in place of a user; a test installs one to script the
// answers and to see every box that was shown.
using TMessageBoxResponder = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

class TApplication {
 public:
  // Registers the framework as the answer to the user calls that reach its
  // boxes and controls (MessageBoxA, SendMessageA: platform/win32/user.h).
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Starts a program run: forms of an earlier run are destroyed and the
  // loop may run again. Renderer, responder and pump hook stay.
  void Initialize();
  std::string Title;

  // Creates a form owned by the application; the first one is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T();
    AdoptForm(reference);
  }
  TForm* MainForm() const { return mainForm_; }
  // Shows the main form and runs the message loop until the main form
  // closes. Without a renderer the loop only pumps, and only while a pump
  // hook is set to act as the user.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // A signal that ends the program (SIGHUP: its terminal went away; SIGTERM)
  // came while it was busy: a job under way stops after its cylinder, and
  // the renderer ends the program when it is back in its loop. 0: none.
  void RequestEnd(int signal) { endSignal_ = signal; }
  int EndRequested() const { return endSignal_; }
  // The standard exception box: the message in an OK box captioned with the
  // title.
  void ShowException(const Exception& e);
  // What the message loop does with an exception that a handler raised.
  void HandleException(const Exception& e) { ShowException(e); }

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

  // A form that goes away leaves the application's lists.
  void FormDestroyed(TForm* form);

 private:
  void AdoptForm(TForm* form);
  void DestroyForms();

  std::vector<TForm*> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  int endSignal_ = 0;
  TRenderer* renderer_ = nullptr;
  TMessageBoxResponder responder_;
  std::function<void()> pumpHook_;
  unsigned long pumps_ = 0;
};

// The one application object of the program.
extern TApplication* Application;
