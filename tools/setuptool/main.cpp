// setuptool: packs a 1.44 MB floppy image into a setup program and inspects
// setup programs. Messages go to standard error; the exit status is 0 only on
// success.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/setuptool/commands.h"

namespace {

const char kUsage[] =
    "usage: setuptool COMMAND ...\n"
    "\n"
    "  pack --host PROGRAM --image FLOPPY.img --output OUT [--pad]\n"
    "      Packs the 1,474,560-byte floppy image cylinder by cylinder into a disk\n"
    "      image stream and appends it to PROGRAM as member 1 \"diskbldr.img\" of an\n"
    "      archive; an archive that PROGRAM already carries is replaced. OUT is\n"
    "      written whole or not at all and may be PROGRAM itself. With --pad a\n"
    "      shorter image is filled with zero bytes to 1,474,560 (and says so).\n"
    "\n"
    "  list FILE\n"
    "      One line per archive member: size, packed size, saving, CRC-32, date,\n"
    "      time and name.\n"
    "\n"
    "  verify FILE\n"
    "      Decodes member 1 as a disk image stream, checks every cylinder block and\n"
    "      the image's CRC-32, and prints the CRC-32.\n"
    "\n"
    "  unpack FILE --output FLOPPY.img\n"
    "      Writes the decoded 1,474,560-byte image (only when it verifies).\n"
    "\n"
    "  --help\n"
    "      Shows this text.\n";

// Bad or unknown arguments exit with status 2, keeping them apart from a command that ran and
// failed, which main ends with 1.
int usageError(const std::string& message) {
  std::fprintf(stderr, "setuptool: %s\n(setuptool --help shows the commands)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command given");
  // A help flag anywhere wins over everything else, but the bare word help counts only as the
  // first argument: the address test leaves it a file name in setuptool list help.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h" || (a == "help" && &a == &args[0])) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  // The command word is copied out before it is erased, so only the remaining words reach the
  // option parser.
  const std::string command = args[0];
  args.erase(args.begin());
  CommandLine line;
  std::string error;
  // Options are parsed before the command is looked up, so a malformed option is reported even for
  // an unknown command.
  if (!parseCommandLine(args, line, error)) return usageError(command + ": " + error);
  for (const Command& c : setuptoolCommands()) {
    if (command != c.name) continue;
    // The first entry with a matching name is used, and run is reached only after check accepts
    // the arguments.
    if (!c.check(line, error)) return usageError(command + ": " + error);
    if (!c.run(line, error)) {
      std::fprintf(stderr, "setuptool %s: %s\n", command.c_str(), error.c_str());
      return 1;
    }
    return 0;
  }
  return usageError("unknown command '" + command + "'");
}
