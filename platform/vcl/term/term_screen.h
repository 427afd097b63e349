// The terminal itself, through curses: the program's terminal in raw mode on
// its alternate screen, keys read with or without waiting, and a canvas put
// on the screen. The terminal is put back as it was on every way out: close,
// exit, the signals that end the program (SIGSEGV, SIGABRT, SIGTERM, SIGHUP,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time ones and every other whose
// default action is to end it restore the terminal, then take their earlier
// course) and a sanitizer's report. SIGINT from outside (the Ctrl-C key itself arrives
// as a key) is kept as a close request. While the screen is up, what the
// program writes to stdout and stderr is held back (HeldOutput) and shown
// below the restored screen, so that it cannot scroll the drawing away.
#pragma once

#include <string>

#include "platform/vcl/term/term_canvas.h"
#include "platform/vcl/term/term_keys.h"

class TermScreen {
 public:
  // Whether standard input and output are a terminal.
  static bool available();

  TermScreen() = default;
  ~TermScreen() { close(); }
  TermScreen(const TermScreen&) = delete;
  TermScreen& operator=(const TermScreen&) = delete;

  // Takes the terminal; false, with the terminal as it was, when curses
  // cannot drive it (an unknown TERM, say) or the wizard cannot be drawn in
  // it (openProblem says why).
  bool open();
  // Why the wizard cannot be drawn in this terminal, without taking it: a
  // terminal type without cursor addressing ("dumb"), or one smaller than
  // 80 x 24 that cannot be resized (a console, a serial line); empty when
  // it can be.
  static std::string drawProblem();
  // Why the last open() failed; empty after one that succeeded.
  static std::string openProblem();
  void close();
  bool isOpen() const { return open_; }
  // Gives the terminal back for a while (to a program that uses it), and
  // takes it again.
  void suspend();
  void resume();

  int rows() const;
  int cols() const;
  // Shows the canvas from the screen's top left corner; cells beyond the
  // screen are cut off.
  void show(const TermCanvas& canvas);
  // Draws the whole screen anew at the next show (after the terminal was
  // written to behind curses' back).
  void redrawAll();
  // Waits up to timeoutMs milliseconds for a key (-1: until one comes).
  TermKey readKey(int timeoutMs);

  // Whether a SIGINT came since the last call.
  static bool takeInterrupt();
  // SIGHUP or SIGTERM, when one came and the program is yet to end by it;
  // 0 when none did. endNow() ends it, the terminal given back first.
  static int endSignal();
  static void endNow();

 private:
  bool open_ = false;
  bool suspended_ = false;
};
