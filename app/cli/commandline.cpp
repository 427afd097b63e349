#include "app/cli/commandline.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "app/cli/scriptwrite.h"
#include "app/settings.h"

namespace {
const char* const kUsage =
    "Usage: setup.exe [OPTION]...\n"
    "Writes the Tarnwell setup floppy. Without options the wizard starts (in a\n"
    "window, or in the terminal when there is no display).\n"
    "\n"
    "  --write DRIVE   write the disk in drive A: or B: without the wizard;\n"
    "                  progress and messages go to standard error\n"
    "  --format        format every track while writing (a disk without a\n"
    "                  1.44 MB boot sector is always formatted)\n"
    "  --yes           really write: without it, --write only says what would\n"
    "                  be overwritten\n"
    "  --list-drives   show what A: and B: stand for on this machine\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the job after the cylinder it is writing;\n"
    "the disk then has no boot sector.\n"
    "Exit status: 0 written and checked, 1 the job failed, 2 usage error or a\n"
    "drive that would be refused, 130 stopped.\n";

int usageError(const char* message) {
  if (message) std::fprintf(stderr, "setup.exe: %s\n", message);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// "A:", "a:", "A" or "b"; -1 for anything else.
int driveIndex(const std::string& text) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return -1;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return letter == 'A' || letter == 'B' ? letter - 'A' : -1;
}
}  // namespace

int tarnwellCommandLine(int argc, char** argv) {
  enum Option { kHelp = 'h', kVersion = 'V', kList = 256, kWrite, kFormat, kYes };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"list-drives", no_argument, nullptr, kList},
      {"write", required_argument, nullptr, kWrite},
      {"format", no_argument, nullptr, kFormat},
      {"yes", no_argument, nullptr, kYes},
      {nullptr, 0, nullptr, 0},
  };
  bool help = false, version = false, list = false, format = false, yes = false;
  std::string write;
  int actions = 0;
  optind = 0;  // a fresh scan (the GNU way), also when called again
  for (int c; (c = getopt_long(argc, argv, "hV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case kHelp: help = true, ++actions; break;
      case kVersion: version = true, ++actions; break;
      case kList: list = true, ++actions; break;
      case kWrite: write = optarg, ++actions; break;
      case kFormat: format = true; break;
      case kYes: yes = true; break;
      default: return usageError(nullptr);  // getopt said what was wrong
    }
  }
  if (optind < argc) return usageError(("unexpected argument '" + std::string(argv[optind]) + "'").c_str());
  if (actions != 1) return usageError(actions == 0 ? "--format and --yes go with --write" : "one action at a time");
  if (help) {
    std::fputs(kUsage, stdout);
    return kExitWritten;
  }
  if (version) {
    std::printf(kTitleFormat, kVersionText);
    std::putchar('\n');
    return kExitWritten;
  }
  if (list) {
    if (format || yes) return usageError("--format and --yes go with --write");
    return scriptListDrives();
  }
  const int drive = driveIndex(write);
  if (drive < 0) return usageError(("no such drive '" + write + "': the drives are A: and B:").c_str());
  return scriptWrite(drive, format, yes);
}
