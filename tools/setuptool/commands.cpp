#include "tools/setuptool/commands.h"

#include "tools/packer/packfile.h"

namespace {

// Exactly the named options and the given number of file names.
bool expect(const CommandLine& line, const std::vector<std::string>& options, std::size_t files,
            std::string& error) {
  for (const std::string& o : options)
    if (!line.options.count(o)) {
      error = "missing --" + o;
      return false;
    }
  for (const auto& [name, value] : line.options) {
    bool known = false;
    for (const std::string& o : options) known = known || o == name;
    if (!known) {
      error = "unknown option --" + name;
      return false;
    }
  }
  if (line.files.size() != files) {
    error = files ? "expects one FILE" : "unexpected argument '" + line.files[0] + "'";
    return false;
  }
  return true;
}

bool checkPack(const CommandLine& line, std::string& error) {
  return expect(line, {"host", "image", "output"}, 0, error);
}

bool runPack(const CommandLine& line, std::string& error) {
  return pack_setupfile(line.options.at("host"), line.options.at("image"), line.options.at("output"), error);
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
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
  };
  return commands;
}
