// Keeps what the program writes to standard output and standard error off a
// terminal that the program draws a full screen on, and passes it on once
// the terminal is given back.
//
// While output is held, descriptors 1 and 2 (those of them that are a
// terminal) point at an anonymous memory file; the terminal itself stays
// reachable through terminalFd(), which is what the screen writes to. When
// both are the same terminal they share one memory file, so what they wrote
// comes out in the order it was written. Anything may be written while the
// output is held (a reason printed for the user, a message of a library):
// it appears below the restored screen.
//
// Descriptors are the process's own, so there is one hold per process.
#pragma once

class HeldOutput {
 public:
  // Starts holding: false, with nothing changed, when standard output is no
  // terminal or no memory file can be had. Holding twice is one hold.
  static bool begin();
  static bool holding();
  // The terminal that standard output was, or -1 when nothing is held.
  static int terminalFd();
  // Lets output through to the terminal for a while (while another program
  // uses it), and holds it again.
  static void pause();
  static void resume();
  // Stops holding: descriptors 1 and 2 go back to the terminal and what was
  // held is written there.
  static void release();
  // The same, async-signal-safe (no stdio): for the handlers of signals that
  // end the program. Output still in stdio buffers is lost.
  static void releaseFromSignal();
};
