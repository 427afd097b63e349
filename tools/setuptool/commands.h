// The commands of setuptool and their arguments.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CommandLine {
  std::map<std::string, std::string> options;  // --name value
  std::vector<std::string> files;              // everything else
};

// Splits arguments into "--name value" pairs and file names; false for an
// option without a value or given twice.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::string& error);

struct Command {
  const char* name;
  // Whether the arguments fit the command (false, with a reason).
  bool (*check)(const CommandLine&, std::string& error);
  // Does the work; false, with a reason, on failure.
  bool (*run)(const CommandLine&, std::string& error);
};

const std::vector<Command>& setuptoolCommands();
