// The fault point of the archive's file operations (see
// ccf_setfaultpoint_for_testing), shared by each platform's form of them;
// fileio_faults.cpp also holds the stream operations that no platform changes
// (read, write, close) and puts the fault point in front of the file system
// (fileio_host.h, or one a test put in).
#pragma once

namespace ccf_io {
// Counts one file operation; true when it is the one to fail (errno is then
// EIO). Ends the process with exit code 86 when the fault point crashes.
bool faultHere();
// The failing operation, when it is a write, writes half its bytes first.
bool faultWritesShort();
// exchange() is to answer "unsupported".
bool exchangeSwitchedOff();
// link() and createUnnamed() are to answer "unsupported".
bool linksSwitchedOff();
}  // namespace ccf_io
