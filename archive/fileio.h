// The file operations of the archive, each one a point where a test can make
// it fail (or make the process stop there, as a power cut would) to show that
// no failure loses the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ccf_io {

// A regular file opened for reading; null for anything else (missing,
// unreadable, a folder, a device or pipe: those are never opened).
std::FILE* openRead(const char* path);
// A new, empty file opened for writing; never opens or replaces an existing
// name. mode: the permission bits it gets (umask aside).
std::FILE* createExclusive(const char* path, unsigned mode);
// An existing regular file opened for reading and writing.
std::FILE* openReadWrite(const char* path);

bool size(std::FILE* file, std::uint64_t& size);
unsigned permissions(std::FILE* file);
bool seek(std::FILE* file, std::uint64_t offset);
bool seekEnd(std::FILE* file);
bool tell(std::FILE* file, std::uint64_t& position);
// Reads up to count bytes; returns how many arrived.
std::size_t read(std::FILE* file, void* buffer, std::size_t count);
bool write(std::FILE* file, const void* buffer, std::size_t count);
// Flushes the stream and the file's data to the disk.
bool sync(std::FILE* file);
// Closes file (if any) and sets it to null; false if data may not have been
// written.
bool close(std::FILE*& file);
// Renames without ever replacing an existing file.
bool renameNoReplace(const char* from, const char* to);
bool remove(const char* path);
// Makes the renames in the folder of path durable; best effort.
void syncFolder(const char* path);

}  // namespace ccf_io

// Test seam: the operation-th file operation from now on (1 = the next) fails,
// or with crash set ends the process at once with exit code 86, before doing
// anything. 0 switches the fault point off; the count restarts in any case.
void ccf_setfaultpoint_for_testing(long operation, bool crash);
// File operations counted since the last ccf_setfaultpoint_for_testing.
long ccf_fileoperations_for_testing();
