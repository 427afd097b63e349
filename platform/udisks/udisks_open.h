// Opening a block device that the user may not open, through udisks2: the
// system's disk service opens it for us (Block.OpenDevice) once polkit has
// asked the user, and hands the descriptor over D-Bus. libdbus is loaded at
// run time (libdbus.h); without it, without a system bus or without udisks2
// on it, nothing is asked and the caller keeps its own refusal.
//
// The descriptor is udisks2's word only: the caller checks it as it checks
// one it opened itself (the device number, the size, the kind).
#pragma once

#include <sys/types.h>

#include <string>

// Who shows polkit's question. On a desktop its own agent does, and the wait
// pumps the window's messages; in a text terminal or a script, pkttyagent is
// started for this process when the system has it.
enum class UdisksAgent { kDesktop, kText };

struct UdisksHooks {
  UdisksAgent agent = UdisksAgent::kText;
  // Asked each time a question comes, when who is there to answer can change
  // after the hooks are set (a window opened or closed); null: agent above.
  UdisksAgent (*currentAgent)() = nullptr;
  // Handles the window's messages while polkit asks (desktop agent only).
  void (*pumpMessages)() = nullptr;
  // Says what the wait is for ("" when it is over).
  void (*showWaiting)(const char* text) = nullptr;
  // Lends the terminal to the text agent and takes it back afterwards.
  void (*releaseTerminal)() = nullptr;
  void (*retakeTerminal)() = nullptr;
};

// Installs the hooks and returns the ones installed before.
UdisksHooks udisks_sethooks(const UdisksHooks& hooks);

struct UdisksAnswer {
  int fd = -1;         // the device, opened by udisks2 with O_DIRECT (and O_EXCL for writing); -1 when not given
  bool asked = false;  // udisks2 was reached and asked; false: no libdbus, no bus or no udisks2 for the device
  int error = 0;       // with no descriptor: EACCES when permission was not given, else the failure
  std::string words;   // the refusal for the user, after the program's own sentence
};

// Whether udisks2 can be asked for the block device with this device number
// (libdbus, the system bus and udisks2 are there, and it lists the device).
// Asks the user nothing.
bool udisks_knowsdevice(dev_t device);

// Asks udisks2 for the block device with this device number, for reading
// and writing or for reading only. path names the device in the text shown
// while waiting.
UdisksAnswer udisks_opendevice(dev_t device, bool write, const std::string& path);

// The text-terminal agent for this process (pkttyagent), started before the
// question and stopped after it.
class TextAgent {
 public:
  // Starts pkttyagent when the system has it and this process has a
  // terminal; started() tells whether it did (and registered in time).
  TextAgent();
  ~TextAgent();
  TextAgent(const TextAgent&) = delete;
  TextAgent& operator=(const TextAgent&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};
