// setup.exe with options: the same disk job for scripts, with no window and
// no terminal screen, in the usual conventions of command-line tools.
//
//   setup.exe --help | --version | --list-drives
//   setup.exe --write A: [--format] [--yes]
//
// Exit status: 0 the disk was written and checked (or the information was
// shown), 1 the job failed, 2 a usage error, a drive that would be refused,
// or --write without --yes, 130 stopped by SIGINT or SIGTERM.
#pragma once

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

// Whether the program was started with anything after its name; without,
// it is the wizard.
inline bool tarnwellHasOptions(int argc) { return argc > 1; }

// Runs what the options ask for; returns the exit status.
int tarnwellCommandLine(int argc, char** argv);
