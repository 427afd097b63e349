// A file system in memory beneath the archive's file operations, for targets
// where the real one is not the point (the archive fuzz target): no system
// call per operation, nothing left behind. It keeps the rules the archive
// relies on: an exclusive create never opens an existing name, a rename
// never replaces one unless asked to, an exchange swaps two existing names in
// one step, an unnamed file vanishes with its last stream unless linked in, an
// identity changes with every write, and a file stays readable through a
// stream opened before it was renamed or removed. No folders, links, owners
// or extended attributes: every name is a regular file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "archive/fileio.h"

class MemoryFiles : public ccf_io::FileSystem {
 public:
  MemoryFiles() = default;
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Puts a file with these bytes at path, in place of any there.
  void put(const std::string& path, const void* bytes, std::size_t size);
  // The bytes of the file at path; false when there is none.
  bool get(const std::string& path, std::string& bytes) const;
  // How many names there are, and how many streams are open.
  std::size_t files() const { return names_.size(); }
  int openStreams() const { return static_cast<int>(streams_.size()); }
  // Forgets every name (streams still open keep their files).
  void clear() { names_.clear(); }

  std::FILE* openRead(const char* path) override;
  std::FILE* createExclusive(const char* path) override;
  std::FILE* createUnnamed(const char* path) override;
  bool linkIn(std::FILE* file, const char* path) override;
  std::FILE* openReadWrite(const char* path) override;
  bool identify(std::FILE* file, ccf_io::Identity& identity) override;
  bool identify(const char* path, ccf_io::Identity& identity) override;
  bool resolve(const char* path, std::string& resolved) override;
  unsigned defaultPermissions() override { return 0644; }
  bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const ccf_io::Identity& identity) override;
  bool setPermissions(const char* path, unsigned permissions) override;
  bool size(std::FILE* file, std::uint64_t& size) override;
  bool sync(std::FILE* file) override;
  bool renameNoReplace(const char* from, const char* to) override;
  ccf_io::Exchange exchange(const char* first, const char* second) override;
  ccf_io::Exchange link(const char* from, const char* to) override;
  bool renameOver(const char* from, const char* to) override;
  bool mayKeepOwner(const ccf_io::Identity&) override { return true; }
  bool remove(const char* path) override;
  void syncFolder(const char*) override {}
  bool crcFile(const char* path, std::uint32_t& crc) override;

  struct Node {
    std::string bytes;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;  // a counter: every write moves it on
    unsigned permissions = 0;
  };
  struct Stream;

 private:
  std::FILE* open(const std::shared_ptr<Node>& node, bool read, bool write);
  void describe(const Node& node, ccf_io::Identity& identity) const;
  friend int closeStream(void* cookie);

  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::FILE*, Stream*> streams_;
  std::uint64_t nextInode_ = 1;
  std::int64_t clock_ = 0;
};
