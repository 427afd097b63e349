// The emulated flux adapter (fluxemu_pty) run for a test: started with the
// faults the test asks for, it answers on a pseudo-terminal whose path is
// path(); stop() ends it and its log, statistics and disk image stay in the
// test's folder.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

extern char** environ;

class EmulatedAdapter {
 public:
  explicit EmulatedAdapter(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {FLUXEMU_PTY,        "--log",  dir_.file("log"),     "--stats",
                                     dir_.file("stats"), "--dump", dir_.file("dump.img")};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[256] = {};
    std::size_t n = 0;
    while (n + 1 < sizeof line) {
      const ssize_t got = read(out[0], line + n, 1);
      if (got <= 0 || line[n] == '\n') break;
      ++n;
    }
    close(out[0]);
    line[n] = 0;
    path_ = line;
    if (path_.empty()) throw std::runtime_error("the emulated adapter did not start");
  }
  ~EmulatedAdapter() { stop(); }
  EmulatedAdapter(const EmulatedAdapter&) = delete;
  EmulatedAdapter& operator=(const EmulatedAdapter&) = delete;

  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // Ends the emulator (it writes its statistics and image on the way out).
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // The commands it received so far, one a line.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.file("log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Lines of the log that start with prefix.
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& line : log()) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  // A figure of the statistics written at stop() ("revolutions", "writes").
  double stat(const std::string& name) const {
    std::ifstream in(dir_.file("stats"));
    std::string key;
    double value = 0;
    while (in >> key >> value)
      if (key == name) return value;
    return -1;
  }
  std::string dump() const { return TempDir::read(dir_.file("dump.img")); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string path_;
};
