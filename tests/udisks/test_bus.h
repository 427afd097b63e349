// A system bus of the test's own: a real dbus-daemon on a private socket with
// its own configuration, and the udisks2 stand-in (udisks_standin.py) on it.
// DBUS_SYSTEM_BUS_ADDRESS points at it while the object lives. libdbus reads
// that address once a process, so a test program makes one bus at a time and
// its first one is the one its clients reach.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_dir.h"

extern char** environ;

class TestBus {
 public:
  TestBus() {
    chmod(dir_.path().c_str(), 0755);  // a plain user's client reaches the socket too
    socket_ = dir_.file("system_bus_socket");
    std::ofstream(dir_.file("bus.conf"))
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <listen>unix:path="
        << socket_
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    daemon_ = spawn({DBUS_DAEMON, "--nofork", "--nopidfile", "--config-file=" + dir_.file("bus.conf")}, nullptr);
    for (int i = 0; i < 200 && access(socket_.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    chmod(socket_.c_str(), 0777);
    address_ = "unix:path=" + socket_;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~TestBus() {
    if (standin_ > 0) stop(standin_);
    if (standinOut_ >= 0) close(standinOut_);
    if (daemon_ > 0) stop(daemon_);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  TestBus(const TestBus&) = delete;
  TestBus& operator=(const TestBus&) = delete;

  bool up() const { return daemon_ > 0 && access(socket_.c_str(), F_OK) == 0; }

  // Starts the stand-in: answer as udisks_standin.py takes it, devices as
  // "major:minor=file". True once it owns its name on the bus.
  bool startUdisks(const std::string& answer, const std::vector<std::string>& devices, double delay = 0) {
    setAnswer(answer);
    std::vector<std::string> args = {"/usr/bin/python3", STANDIN, address_, log(), dir_.file("answer")};
    if (delay > 0) args.push_back(std::to_string(delay));
    args.insert(args.end(), devices.begin(), devices.end());
    standin_ = spawn(args, &standinOut_);
    if (standin_ <= 0) return false;
    pollfd ready{standinOut_, POLLIN, 0};
    char text[16] = {};
    return poll(&ready, 1, 20000) == 1 && read(standinOut_, text, sizeof text - 1) > 0 &&
           std::string(text).rfind("ready", 0) == 0;
  }

  // What the stand-in answers from now on.
  void setAnswer(const std::string& answer) const { dir_.write("answer", answer); }

  // The stand-in's log: one "mode flags interactive" line per OpenDevice.
  std::string log() const { return dir_.file("calls.log"); }
  std::vector<std::string> calls() const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  const TempDir& dir() const { return dir_; }

 private:
  static pid_t spawn(const std::vector<std::string>& words, int* out) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& word : copy) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (out) {
      if (pipe(pipeFds) != 0) return -1;
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
      close(pipeFds[1]);
      *out = pipeFds[0];
    }
    return pid;
  }
  static void stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }

  TempDir dir_;
  std::string socket_, address_;
  pid_t daemon_ = -1, standin_ = -1;
  int standinOut_ = -1;  // kept open: the stand-in may still write
};
