// Script mode on Linux: standard error as it is, POSIX signals for a stop.
#include "app/cli/script_system.h"

#include <unistd.h>

#include <csignal>

#include "support/leftovers.h"

// SIGPIPE and SIGXFSZ ignored while the mode runs: a reader that went away
// or a file size limit is an error the program reports, not its end.
struct ScriptSession::State {
  struct sigaction pipe = {}, fileSize = {};
};

ScriptSession::ScriptSession() : state_(std::make_unique<State>()) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &state_->pipe);
  sigaction(SIGXFSZ, &ignore, &state_->fileSize);
}

ScriptSession::~ScriptSession() {
  sigaction(SIGPIPE, &state_->pipe, nullptr);
  sigaction(SIGXFSZ, &state_->fileSize, nullptr);
}

int ScriptSession::finish(int status) { return status; }

bool scriptErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool scriptShowsProgress() { return true; }

namespace {
volatile std::sig_atomic_t g_stopSignal = 0;

// The first SIGINT, SIGTERM or SIGHUP (the terminal closed, the SSH
// connection dropped) notes the stop; the job sees it at its next
// pump. A second one ends the program at once, as the signal's own
// default action does: the progress line is ended first, and the files the
// job made and has not filled yet are taken away.
void onStopSignal(int signal) {
  if (g_stopSignal != 0) {
    leftovers_removeall();
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_stopSignal = signal;
}
}  // namespace

// Installed while a job runs. No SA_RESTART: a call the job is blocked in
// comes back, so the stop is not held up by a slow drive.
struct StopRequests::State {
  struct sigaction previousInt = {}, previousTerm = {}, previousHup = {};
};

StopRequests::StopRequests() : state_(std::make_unique<State>()) {
  g_stopSignal = 0;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onStopSignal;
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &state_->previousInt);
  sigaction(SIGTERM, &action, &state_->previousTerm);
  sigaction(SIGHUP, &action, &state_->previousHup);
}

StopRequests::~StopRequests() {
  sigaction(SIGINT, &state_->previousInt, nullptr);
  sigaction(SIGTERM, &state_->previousTerm, nullptr);
  sigaction(SIGHUP, &state_->previousHup, nullptr);
}

bool StopRequests::caught() const { return g_stopSignal != 0; }

int StopRequests::exitStatus() const { return 128 + static_cast<int>(g_stopSignal); }
