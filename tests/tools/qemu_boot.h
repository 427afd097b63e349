// Boots a floppy image in qemu without a display and returns what the machine
// wrote to its first serial port. The demo boot code ends the machine through
// the isa-debug-exit port, so a good boot finishes in well under a second; the
// time limit only catches one that hangs.
#pragma once

#include <string>

#include "tests/common/temp_dir.h"
#include "tests/tools/run_program.h"

inline std::string bootSerialOutput(const std::string& image) {
  TempDir dir;
  const std::string log = dir.file("serial.log");
  runProgram(
      {"qemu-system-i386", "-drive", "file=" + image + ",if=floppy,format=raw", "-boot", "order=a", "-display", "none",
       "-serial", "file:" + log, "-monitor", "none", "-no-reboot", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"},
      dir.path(), 60);
  return TempDir::read(log);
}
