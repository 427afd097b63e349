// Runs setup.exe's command line in this process, as a script would start it,
// and keeps what it wrote to standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/commandline.h"

struct CommandLineRun {
  int status = 0;
  std::string out, err;
};

inline CommandLineRun runCommandLine(std::vector<std::string> args) {
  args.insert(args.begin(), "setup.exe");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CommandLineRun run;
  run.status = tarnwellCommandLine(static_cast<int>(args.size()), argv.data());
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}
