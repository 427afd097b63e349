#include "app/cli/commandline.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/cli/script_system.h"
#include "app/cli/scriptwrite.h"
#include "app/settings.h"

namespace {
const char* const kUsage =
    "Usage: setup.exe [OPTION]...\n"
    "Writes the Tarnwell setup floppy. Without options the wizard starts (in a\n"
    "window, or in the terminal when there is no display).\n"
    "\n"
    "  --write TARGET   write the disk without the wizard; progress and messages\n"
    "                   go to standard error\n"
    "  --format         format every track while writing (a disk without a\n"
    "                   1.44 MB boot sector is always formatted)\n"
    "  --yes            really write: without it, --write only says what would\n"
    "                   be overwritten\n"
    "  --verify TARGET  read the disk back and compare it with the image this\n"
    "                   program carries; writes nothing\n"
    "  --list-drives    show what A: and B: stand for on this machine\n"
    "  -h, --help       show this text\n"
    "  -V, --version    show the version\n"
    "\n"
    "TARGET is a drive (A:, B:, a, b) or the path of a 1.44 MB image file for a\n"
    "floppy emulator or a virtual machine (./A: names a file called A:). A file\n"
    "that does not exist is created by --write.\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the job after the cylinder it is writing;\n"
    "the disk then has no boot sector. A second one ends the program at once.\n"
    "\n"
    "Environment:\n"
    "  TARNWELL_DRIVE_A, TARNWELL_DRIVE_B\n"
    "                   the device or image file that drive A: or B: stands for\n"
    "                   (else the floppy drives, then USB floppy drives)\n"
    "  TARNWELL_SCALE   the window's size on the screen, 1 to 4 in steps of\n"
    "                   0.25 (else the desktop's: Xft.dpi, GDK_SCALE,\n"
    "                   QT_SCALE_FACTOR)\n"
    "\n"
    "Exit status:\n"
    "  0    written and checked, the disk holds the image, or the information\n"
    "       was shown\n"
    "  1    the job failed, the disk differs or cannot be read (no disk found\n"
    "       for --verify), or the information could not be written\n"
    "  2    usage error, a target that cannot be written (no disk found for\n"
    "       --write), or no --yes: nothing was written\n"
    "  130  stopped by SIGINT (Ctrl-C)\n"
    "  143  stopped by SIGTERM\n";

// Whether standard output was closed when the program started (it is held
// with /dev/null then, which takes everything and keeps nothing).
bool g_outputClosed = false;

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, message.c_str(), kProgramName);
  return kExitUsage;
}

// What a program that only prints must check: a full disk or a closed pipe
// is a failure, not a silent success.
int finishOutput() {
  if (g_outputClosed) {
    std::fprintf(stderr, "%s: cannot write to standard output: it is closed\n", kProgramName);
    return kExitFailed;
  }
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitWritten;
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kProgramName, std::strerror(error));
  return kExitFailed;
}

// "A:", "a:", "A" or "b" is a drive; anything else names an image file.
ScriptTarget targetOf(const std::string& text) {
  ScriptTarget target;
  const bool letterOnly = text.size() == 1 || (text.size() == 2 && text[1] == ':');
  const char letter = text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letterOnly && std::isalpha(static_cast<unsigned char>(letter)))
    target.drive = letter - 'A';  // C: and beyond are no floppy drives: refused below
  else
    target.path = text;
  return target;
}

bool knownDrive(const ScriptTarget& target) { return target.drive < 0 || target.drive <= 1; }

const char* const kNeedTarget = "--write and --verify need a drive or an image file";

// An option where the target should be is no target: "--write --yes" names
// no file called --yes (./--yes does).
std::string optionAsTarget(const std::string& text) {
  return std::string(kNeedTarget) + " ('" + text + "' is an option; a file of that name is ./" + text + ")";
}

// Whether an argument is --write or --verify (or a prefix that getopt takes
// for one) with its target to follow as the next argument.
bool takesNextAsTarget(const std::string& arg, const option* options) {
  if (arg.size() < 3 || arg.compare(0, 2, "--") != 0 || arg.find('=') != std::string::npos) return false;
  const std::string name = arg.substr(2);
  const option* match = nullptr;
  for (const option* o = options; o->name; ++o) {
    if (std::string(o->name).compare(0, name.size(), name) != 0) continue;
    if (o->name == name) return o->has_arg == required_argument;
    if (match) return false;  // ambiguous: getopt says so
    match = o;
  }
  return match && match->has_arg == required_argument;
}

// The arguments as getopt is to see them: a --write or --verify followed by
// an option gets an empty target (said below as a missing one) rather than
// taking that option as a file name.
// The first such option is kept in `inPlace`, to be named.
std::vector<std::string> withMissingTargets(int argc, char** argv, const option* options, std::string& inPlace) {
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (!takesNextAsTarget(args[i], options)) continue;
    if (i + 1 < args.size() && args[i + 1].size() > 1 && args[i + 1][0] == '-') {
      if (inPlace.empty()) inPlace = args[i + 1].substr(0, args[i + 1].find('='));
      args[i] += "=";
    }
  }
  return args;
}

std::string noSuchDrive(const std::string& text) {
  return "no such drive '" + text + "': the drives are A: and B: (./" + text + " names a file called " + text + ")";
}

// getopt's own words, under the program's name (getopt itself would use
// the name the program was started as).
std::string optionProblem(int result, char** argv) {
  const std::string given = optind > 0 ? argv[optind - 1] : "";
  if (result == ':') {
    if (optopt && given.compare(0, 2, "--") != 0)
      return std::string("option requires an argument -- '") + char(optopt) + "'";
    return "option '" + given + "' requires an argument";
  }
  if (given.compare(0, 2, "--") == 0) {
    const std::string name = given.substr(0, given.find('='));
    if (optopt && given.find('=') != std::string::npos) return "option '" + name + "' doesn't allow an argument";
    return "unrecognized option '" + given + "'";
  }
  return std::string("invalid option -- '") + char(optopt) + "'";
}

// What the options ask for, its exit status.
int runOptions(int argc, char** argv) {
  enum Option { kHelp = 'h', kVersion = 'V', kList = 256, kWrite, kVerify, kFormat, kYes };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"list-drives", no_argument, nullptr, kList},
      {"write", required_argument, nullptr, kWrite},
      {"verify", required_argument, nullptr, kVerify},
      {"format", no_argument, nullptr, kFormat},
      {"yes", no_argument, nullptr, kYes},
      {nullptr, 0, nullptr, 0},
  };
  std::string optionInPlace;
  std::vector<std::string> args = withMissingTargets(argc, argv, kOptions, optionInPlace);
  std::vector<char*> scanned;
  for (std::string& arg : args) scanned.push_back(&arg[0]);
  scanned.push_back(nullptr);
  argv = scanned.data();
  bool format = false, yes = false;
  int action = 0;
  std::string target;
  // The same action asked for twice is still one action.
  std::set<std::string> actions;
  optind = 0;  // a fresh scan (the GNU way), also when called again
  opterr = 0;  // its messages are said here, under the program's name
  for (int c; (c = getopt_long(argc, argv, ":hV", kOptions, nullptr)) != -1;) {
    switch (c) {
      case kHelp:
      case kVersion:
      case kList: action = c, actions.insert(std::to_string(c)); break;
      case kWrite:
      case kVerify: {
        action = c, target = optarg;
        const ScriptTarget named = targetOf(target);
        actions.insert(std::to_string(c) + (named.drive >= 0 ? " drive " + std::to_string(named.drive) : " " + target));
        break;
      }
      case kFormat: format = true; break;
      case kYes: yes = true; break;
      default: return usageError(optionProblem(c, argv));
    }
  }
  // "--write --format x.img": the target comes after the option that stood
  // where it should.
  if ((action == kWrite || action == kVerify) && target.empty() && optind + 1 == argc) target = argv[optind++];
  if (optind < argc) return usageError("unexpected argument '" + std::string(argv[optind]) + "'");
  if (actions.size() > 1) return usageError("one action at a time");
  if (actions.empty()) return usageError("--format and --yes go with --write");
  if ((format || yes) && action != kWrite) return usageError("--format and --yes go with --write");
  switch (action) {
    case kHelp: std::fputs(kUsage, stdout); return finishOutput();
    case kVersion:
      std::printf(kTitleFormat, kVersionText);
      std::putchar('\n');
      return finishOutput();
    case kList: {
      const int status = scriptListDrives();
      const int output = finishOutput();
      return status != kExitWritten ? status : output;
    }
    default: break;
  }
  if (target.empty()) return usageError(optionInPlace.empty() ? kNeedTarget : optionAsTarget(optionInPlace));
  if (target.size() > 1 && target[0] == '-') return usageError(optionAsTarget(target));
  const ScriptTarget chosen = targetOf(target);
  if (!knownDrive(chosen)) return usageError(noSuchDrive(target));
  return action == kVerify ? scriptVerify(chosen) : scriptWrite(chosen, format, yes);
}
}  // namespace

int tarnwellCommandLine(int argc, char** argv) {
  ScriptSession session;
  return session.finish(runOptions(argc, argv));
}

void tarnwellOutputClosedAtStart() { g_outputClosed = true; }
