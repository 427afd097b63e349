#include "archive/fileio_faults.h"

#include <cerrno>
#include <cstdlib>

#include "archive/fileio.h"

namespace {
long faultPoint = 0;
bool faultCrashes = false;
long operations = 0;
}  // namespace

void ccf_setfaultpoint_for_testing(long operation, bool crash) {
  faultPoint = operation;
  faultCrashes = crash;
  operations = 0;
}

long ccf_fileoperations_for_testing() { return operations; }

bool ccf_io::faultHere() {
  ++operations;
  if (faultPoint == 0 || operations != faultPoint) return false;
  if (faultCrashes) std::_Exit(86);
  errno = EIO;
  return true;
}
