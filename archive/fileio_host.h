// The host's own file system, one form a platform (fileio.cpp, or
// fileio_windows.cpp on Windows): what the archive's file operations do when no
// other file system is put in (ccf_setfilesystem_for_testing). The fault point
// is counted before these are called, never in them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/fileio.h"

namespace ccf_io::host {
std::FILE* openRead(const char* path);
std::FILE* createExclusive(const char* path);
std::FILE* createUnnamed(const char* path);
bool linkIn(std::FILE* file, const char* path);
std::FILE* openReadWrite(const char* path);
bool identify(std::FILE* file, Identity& identity);
bool identify(const char* path, Identity& identity);
bool resolve(const char* path, std::string& resolved);
unsigned defaultPermissions();
bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const Identity& identity);
bool setPermissions(const char* path, unsigned permissions);
bool size(std::FILE* file, std::uint64_t& size);
bool sync(std::FILE* file);
bool renameNoReplace(const char* from, const char* to);
Exchange exchange(const char* first, const char* second);
Exchange link(const char* from, const char* to);
bool renameOver(const char* from, const char* to);
bool mayKeepOwner(const Identity& identity);
bool remove(const char* path);
void syncFolder(const char* path);
}  // namespace ccf_io::host
