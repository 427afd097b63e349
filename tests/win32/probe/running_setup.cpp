// Stands in for setup.exe in the tests of the running executable's own file.
// It reads the archive appended to itself the way the disk creation job does,
// one step per line on its input, so that a test can move its file between:
//   prints "ready", waits; prints the module path and "OPENSTATUS TEXT" of
//   member "probe.txt", waits; prints the status of the close.
#include <cstdio>
#include <iostream>
#include <string>

#include "archive/ccompressfile.h"
#include "platform/win32/module.h"

int main() {
  std::string line;
  std::printf("ready\n");
  std::fflush(stdout);
  std::getline(std::cin, line);
  CCompressFile archive;
  archive.reporterrors = 0;
  const unsigned opened = archive.ccf_open(win32_moduleimage().c_str(), 1);
  char text[64] = {};
  if (archive.ccf_extractfiletomemory("probe.txt", text, sizeof text - 1) != 0) std::snprintf(text, sizeof text, "-");
  std::printf("%s\n%u %s\n", win32_modulepath().c_str(), opened, text);
  std::fflush(stdout);
  std::getline(std::cin, line);
  std::printf("%u\n", static_cast<unsigned>(archive.ccf_close()));
  return 0;
}
