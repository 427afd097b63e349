#include "archive/fileio_faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "archive/fileio.h"
#include "archive/fileio_host.h"
#include "support/crc.h"

namespace {
long g_faultPoint = 0;
ccf_fault g_faultKind = ccf_fault::kFail;
long g_operations = 0;
bool g_noExchange = false;
bool g_noLinks = false;
ccf_io::FileSystem* g_files = nullptr;
}  // namespace

void ccf_setfilesystem_for_testing(ccf_io::FileSystem* files) { g_files = files; }

void ccf_setfaultpoint_for_testing(long operation, ccf_fault kind) {
  g_faultPoint = operation;
  g_faultKind = kind;
  g_operations = 0;
}

void ccf_setnoexchange_for_testing(bool off) { g_noExchange = off; }

void ccf_setnolinks_for_testing(bool off) { g_noLinks = off; }

long ccf_fileoperations_for_testing() { return g_operations; }

bool ccf_io::faultHere() {
  ++g_operations;
  if (g_faultPoint == 0 || g_operations != g_faultPoint) return false;
  if (g_faultKind == ccf_fault::kCrash) std::_Exit(86);
  errno = EIO;
  return true;
}

bool ccf_io::faultWritesShort() { return g_faultKind == ccf_fault::kShortWrite; }

bool ccf_io::exchangeSwitchedOff() { return g_noExchange; }

bool ccf_io::linksSwitchedOff() { return g_noLinks; }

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

// Every operation on the file system: the fault point first, then the file
// system put in by a test, else the host's.
namespace ccf_io {

std::FILE* openRead(const char* path) {
  if (faultHere() || !path) return nullptr;
  return g_files ? g_files->openRead(path) : host::openRead(path);
}

std::FILE* createExclusive(const char* path) {
  if (faultHere() || !path) return nullptr;
  return g_files ? g_files->createExclusive(path) : host::createExclusive(path);
}

std::FILE* createUnnamed(const char* path) {
  if (faultHere() || !path) return nullptr;
  if (linksSwitchedOff()) {
    errno = EOPNOTSUPP;
    return nullptr;
  }
  return g_files ? g_files->createUnnamed(path) : host::createUnnamed(path);
}

bool linkIn(std::FILE* file, const char* path) {
  if (faultHere() || !file || !path) return false;
  return g_files ? g_files->linkIn(file, path) : host::linkIn(file, path);
}

std::FILE* openReadWrite(const char* path) {
  if (faultHere() || !path) return nullptr;
  return g_files ? g_files->openReadWrite(path) : host::openReadWrite(path);
}

bool identify(std::FILE* file, Identity& identity) {
  identity = Identity();
  if (faultHere()) return false;
  return g_files ? g_files->identify(file, identity) : host::identify(file, identity);
}

bool identify(const char* path, Identity& identity) {
  identity = Identity();
  if (faultHere()) return false;
  return g_files ? g_files->identify(path, identity) : host::identify(path, identity);
}

bool resolve(const char* path, std::string& resolved) {
  if (faultHere() || !path) return false;
  return g_files ? g_files->resolve(path, resolved) : host::resolve(path, resolved);
}

unsigned defaultPermissions() { return g_files ? g_files->defaultPermissions() : host::defaultPermissions(); }

bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const Identity& identity) {
  if (faultHere() || !from || !to) return false;
  return g_files ? g_files->keepOwnerAndAttributes(from, to, identity)
                 : host::keepOwnerAndAttributes(from, to, identity);
}

bool setPermissions(const char* path, unsigned permissions) {
  if (faultHere()) return false;
  return g_files ? g_files->setPermissions(path, permissions) : host::setPermissions(path, permissions);
}

bool size(std::FILE* file, std::uint64_t& size) {
  if (faultHere()) return false;
  return g_files ? g_files->size(file, size) : host::size(file, size);
}

bool sync(std::FILE* file) {
  if (faultHere()) return false;
  return g_files ? g_files->sync(file) : host::sync(file);
}

bool renameNoReplace(const char* from, const char* to) {
  if (faultHere()) return false;
  return g_files ? g_files->renameNoReplace(from, to) : host::renameNoReplace(from, to);
}

Exchange exchange(const char* first, const char* second) {
  if (faultHere()) return Exchange::kFailed;
  if (exchangeSwitchedOff()) return Exchange::kUnsupported;
  return g_files ? g_files->exchange(first, second) : host::exchange(first, second);
}

Exchange link(const char* from, const char* to) {
  if (faultHere()) return Exchange::kFailed;
  if (linksSwitchedOff()) return Exchange::kUnsupported;
  return g_files ? g_files->link(from, to) : host::link(from, to);
}

bool renameOver(const char* from, const char* to) {
  if (faultHere()) return false;
  return g_files ? g_files->renameOver(from, to) : host::renameOver(from, to);
}

bool mayKeepOwner(const Identity& identity) {
  return g_files ? g_files->mayKeepOwner(identity) : host::mayKeepOwner(identity);
}

bool remove(const char* path) {
  if (faultHere()) return false;
  return g_files ? g_files->remove(path) : host::remove(path);
}

void syncFolder(const char* path) { g_files ? g_files->syncFolder(path) : host::syncFolder(path); }

bool crcFile(const char* path, std::uint32_t& crc) {
  return g_files ? g_files->crcFile(path, crc) : crc_file(path, crc);
}

}  // namespace ccf_io
