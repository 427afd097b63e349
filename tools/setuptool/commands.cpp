/*
 * Parses setuptool's arguments and maps each command name to a check and a run function.
 * parseCommandLine splits the arguments into options (--name value, or the bare --pad) and file
 * names. Each command's check runs expect on that split, and its run then relies on the options.at
 * and files[0] that the check guaranteed.
 */
#include "tools/setuptool/commands.h"

#include <sys/stat.h>

#include <cstdio>

#include "tools/packer/packfile.h"
#include "tools/setuptool/read_commands.h"

namespace {

// Exactly the named options and the given number of file names.
bool expect(const CommandLine& line, const std::vector<std::string>& options, std::size_t files, std::string& error,
            const std::vector<std::string>& optional = {}) {
  // Required options are checked first, so a missing one is reported before an unknown one.
  for (const std::string& o : options)
    if (!line.options.count(o)) {
      error = "missing --" + o;
      return false;
    }
  for (const auto& [name, value] : line.options) {
    bool known = false;
    for (const std::string& o : options) known = known || o == name;
    for (const std::string& o : optional) known = known || o == name;
    if (!known) {
      error = "unknown option --" + name;
      return false;
    }
  }
  if (line.files.size() != files) {
    // Callers want 0 or 1 files: with 1 wanted the count is simply wrong, and with 0 wanted
    // files[0] is the first extra argument.
    error = files ? "expects one FILE" : "unexpected argument '" + line.files[0] + "'";
    return false;
  }
  return true;
}

bool checkPack(const CommandLine& line, std::string& error) {
  return expect(line, {"host", "image", "output"}, 0, error, {"pad"});
}

bool runPack(const CommandLine& line, std::string& error) {
  std::string note;
  if (!pack_setupfile(line.options.at("host"), line.options.at("image"), line.options.at("output"), error,
                      line.options.count("pad") != 0, &note))
    return false;
  if (!note.empty()) std::fprintf(stderr, "setuptool pack: %s\n", note.c_str());
  return true;
}

bool checkFileOnly(const CommandLine& line, std::string& error) { return expect(line, {}, 1, error); }

bool runList(const CommandLine& line, std::string& error) {
  std::vector<std::string> lines;
  if (!inspect_list(line.files[0], lines, error)) return false;
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  // Finding no members still counts as success, with a note on stderr.
  if (lines.empty()) std::fprintf(stderr, "setuptool list: %s carries no archive members\n", line.files[0].c_str());
  return true;
}

bool runVerify(const CommandLine& line, std::string& error) {
  DecodedDisk disk;
  if (!inspect_decode(line.files[0], disk, error)) return false;
  std::printf("%s: %u bytes, 80 cylinders decoded, image CRC-32 %08x\n", disk.memberName.c_str(),
              static_cast<unsigned>(disk.memberSize), static_cast<unsigned>(disk.imageCrc));
  return true;
}

bool checkUnpack(const CommandLine& line, std::string& error) { return expect(line, {"output"}, 1, error); }

bool runUnpack(const CommandLine& line, std::string& error) {
  DecodedDisk disk;
  if (!inspect_decode(line.files[0], disk, error)) return false;
  // umask can only be read by setting it, so it is set to 0 and then restored; the image then gets
  // 0666 less the mask, like a newly created file.
  const mode_t mask = umask(0);
  umask(mask);
  return pack_writefile(line.options.at("output"), disk.image, 0666 & ~mask, error);
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Matched before the generic form, so --pad never takes the next argument as its value.
    if (a == "--pad") {  // the one option without a value
      if (!line.options.emplace("pad", "").second) {
        error = "option --pad given twice";
        return false;
      }
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      // emplace fails on a name already present, so a repeated option is an error, not an
      // overwrite.
      if (!line.options.emplace(a.substr(2), args[++i]).second) {
        error = "option " + a + " given twice";
        return false;
      }
    } else {
      line.files.push_back(a);
    }
  }
  return true;
}

const std::vector<Command>& setuptoolCommands() {
  static const std::vector<Command> commands = {
      {"pack", checkPack, runPack},
      {"list", checkFileOnly, runList},
      {"verify", checkFileOnly, runVerify},
      {"unpack", checkUnpack, runUnpack},
  };
  return commands;
}
