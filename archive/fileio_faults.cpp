#include "archive/fileio_faults.h"

#include <cerrno>
#include <cstdlib>

#include "archive/fileio.h"

namespace {
long faultPoint = 0;
ccf_fault faultKind = ccf_fault::kFail;
long operations = 0;
bool noExchange = false;
}  // namespace

void ccf_setfaultpoint_for_testing(long operation, ccf_fault kind) {
  faultPoint = operation;
  faultKind = kind;
  operations = 0;
}

void ccf_setnoexchange_for_testing(bool off) { noExchange = off; }

long ccf_fileoperations_for_testing() { return operations; }

bool ccf_io::faultHere() {
  ++operations;
  if (faultPoint == 0 || operations != faultPoint) return false;
  if (faultKind == ccf_fault::kCrash) std::_Exit(86);
  errno = EIO;
  return true;
}

bool ccf_io::faultWritesShort() { return faultKind == ccf_fault::kShortWrite; }

bool ccf_io::exchangeSwitchedOff() { return noExchange; }
