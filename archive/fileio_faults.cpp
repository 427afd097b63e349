#include "archive/fileio_faults.h"

#include <cerrno>
#include <cstdio>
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

// The stream operations that are the same on every platform.
namespace ccf_io {

std::size_t read(std::FILE* file, void* buffer, std::size_t count) {
  if (faultHere()) return 0;
  return std::fread(buffer, 1, count, file);
}

bool write(std::FILE* file, const void* buffer, std::size_t count) {
  if (faultHere()) {
    if (faultWritesShort()) {
      std::fwrite(buffer, 1, count / 2, file);
      std::fflush(file);
    }
    return false;
  }
  return std::fwrite(buffer, 1, count, file) == count;
}

bool close(std::FILE*& file) {
  if (!file) return true;
  const bool failing = faultHere();
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return closed && !failing;
}

}  // namespace ccf_io
