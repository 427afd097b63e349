// setup.exe with options: the same disk job for scripts, with no window and
// no terminal screen, in the usual conventions of command-line tools.
//
//   setup.exe --help | --version | --list-drives
//   setup.exe --write TARGET [--format] [--yes]
//   setup.exe --verify TARGET
//
// TARGET is a drive (A:, a:, A, B: ...) or the path of an image file
// (anything that is not a drive; ./A: is a file called A:).
//
// TARGET never starts with '-': an option where it should be leaves it
// missing (./-x names a file called -x).
//
// Exit status: 0 the disk was written and checked, it holds the image, or
// the information was shown; 1 the job failed, the disk differs or cannot be
// read (a drive without a disk for --verify too), or the information could
// not be written; 2 a usage error, a target that cannot be written, or
// --write without --yes; 128 + the signal (130 SIGINT, 143 SIGTERM) stopped.
#pragma once

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;  // SIGINT; a stop by SIGTERM exits 143

// The name the program gives itself in every message, whatever it was
// started as.
constexpr char kProgramName[] = "setup.exe";

// Whether the program was started with anything after its name; without,
// it is the wizard.
inline bool tarnwellHasOptions(int argc) { return argc > 1; }

// Runs what the options ask for; returns the exit status.
int tarnwellCommandLine(int argc, char** argv);

// Standard output was closed when the program started: --help, --version
// and --list-drives then fail as they do on a full disk.
void tarnwellOutputClosedAtStart();
