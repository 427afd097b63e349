// What the CRC and the error reporter take from the program around them: the
// window framework's message pump, its message box, and where the running
// executable stands (the error log goes beside it). support links nothing
// above it: the program entry installs these before anything can report
// (app/hooks/program_hooks.cpp).
//
// A hook left out (null; the tools and the fuzz targets install none) means:
// no messages are pumped, the box's caption and text go to standard error as
// "[caption]\ntext\n", and no error log is written, since no executable is
// known to put it beside.
#pragma once

#include <string>

struct SupportHooks {
  // Handles pending window messages; called between the chunks of a long CRC.
  void (*pumpMessages)() = nullptr;
  // Shows a modal box with an OK button; returns when it is closed.
  void (*showOkBox)(const char* text, const char* caption) = nullptr;
  // The full path of the running executable; "" when unknown.
  std::string (*modulePath)() = nullptr;
};

// Installs all three at once and returns the ones installed before.
SupportHooks installSupportHooks(const SupportHooks& hooks);

// What support's own code calls: the installed hook, or the fallback above.
void supportPumpMessages();
void supportShowOkBox(const char* text, const char* caption);
std::string supportModulePath();
