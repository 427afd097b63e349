// Runs another program for a test: no shell, standard output and error
// captured, a time limit, and the exit status (or -1 when it could not run or
// was killed).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

struct ProgramResult {
  int status = -1;
  std::string out, err;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv[0] (looked up in PATH) in folder dir with extra environment
// settings "NAME=value"; kills it after timeoutSeconds.
inline ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& dir, int timeoutSeconds = 120,
                                const std::vector<std::string>& env = {}) {
  ProgramResult result;
  char outName[] = "/tmp/tarnwell-out-XXXXXX";
  char errName[] = "/tmp/tarnwell-err-XXXXXX";
  const int outFd = mkstemp(outName), errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, 0);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int wstatus = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        done = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  }
  close(outFd);
  close(errFd);
  result.out = readWholeFile(outName);
  result.err = readWholeFile(errName);
  unlink(outName);
  unlink(errName);
  return result;
}
