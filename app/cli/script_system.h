// What script mode needs of the system it runs on, in one place: where its
// lines go, and how a stop is asked for. The options, the words and the job
// are the same everywhere (commandline.cpp, scriptwrite.cpp); this is the
// part that differs.
//
// Linux (script_system.cpp): standard output and error as they are; SIGINT,
// SIGTERM and SIGHUP stop the job; SIGPIPE and SIGXFSZ are ignored while the mode
// runs, so a reader that went away or a file size limit is an error the
// program reports. Windows (script_system_windows.cpp): a window program
// that, started with options from a console, writes to that console (its
// parent's, attached) or to where its output was sent; started without one
// (from Explorer), it says the outcome in a message box at the end.
// Ctrl-C and Ctrl-Break stop the job.
#pragma once

#include <memory>
#include <string>

// The mode's run, from before its first line to its exit status.
class ScriptSession {
 public:
  ScriptSession();
  ~ScriptSession();
  ScriptSession(const ScriptSession&) = delete;
  ScriptSession& operator=(const ScriptSession&) = delete;

  // Called with the exit status once the mode is done: where nobody reads
  // standard output and error, what they were given is shown now. Returns
  // the status.
  int finish(int status);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when standard error is a terminal (a console): the progress is one
// line written over; else a line at every tenth.
bool scriptErrorIsTerminal();

// True when progress lines are worth writing at all: not where the output
// ends in one message box.
bool scriptShowsProgress();

// The mode's output shown in the framework's message box, with the
// program's title as its caption and a stop sign unless the status is 0:
// where the mode ran with nobody to read it (Windows, started from Explorer).
void scriptShowOutcome(const std::string& text, int status);

// Stop requests from outside, taken while a job runs: the first one is
// noted for the job's next pump; a second one ends the program at once,
// the progress line ended first.
class StopRequests {
 public:
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  bool caught() const;
  // The exit status of a stopped job: 130 for Ctrl-C (SIGINT), 143 for
  // SIGTERM, 129 for SIGHUP.
  int exitStatus() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
