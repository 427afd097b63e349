// The file operations of the archive, each one a point where a test can make
// it fail (or make the process stop there, as a power cut would) to show that
// no failure loses the archive, over a file system a test may replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ccf_io {

// A regular file opened for reading; null for anything else (missing,
// unreadable, a folder, a device or pipe: those are never opened).
std::FILE* openRead(const char* path);
// A new, empty file opened for reading and writing, readable and writable by
// its owner only; never opens or replaces an existing name.
std::FILE* createExclusive(const char* path);
// A new file without a name in the folder of path, opened for reading and
// writing, readable and writable by its owner only: it takes no name until
// linkIn gives it one, and vanishes when closed (or the program ends)
// before that. Null where the file system cannot (errno tells why).
std::FILE* createUnnamed(const char* path);
// Gives the unnamed file open as file the name path, never replacing one.
bool linkIn(std::FILE* file, const char* path);
// An existing regular file opened for reading and writing.
std::FILE* openReadWrite(const char* path);

// What tells one file from another, or from itself after a change: the
// rewrite records it when it starts and checks it before it replaces anything.
struct Identity {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  unsigned permissions = 0;  // the rwx bits
  std::uint32_t owner = 0, group = 0;
  // Permissions and owner are no part of it: a file keeps being itself
  // through a chmod or a chown.
  bool operator==(const Identity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
  }
  bool operator!=(const Identity& other) const { return !(*this == other); }
};
bool identify(std::FILE* file, Identity& identity);
// The file a path names (the link itself for a symbolic link); exists is false
// when nothing stands there.
bool identify(const char* path, Identity& identity);
// The path of the file that path names, every symbolic link followed; false
// when it does not lead to an existing file.
bool resolve(const char* path, std::string& resolved);
// The bits a new file gets from an ordinary create (0666 less the umask).
unsigned defaultPermissions();
// Gives the file open as to the owner and group that identity names, and
// every extended attribute of the file open as from (where the file system
// has them): a root who converts a user's file leaves it the user's. False
// when that cannot be done.
bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const Identity& identity);
// Whether keepOwnerAndAttributes can give a file the owner and group of
// identity. No fault point: it only asks.
bool mayKeepOwner(const Identity& identity);
// Sets the permission bits of the file at path (never following a link) and
// makes the change durable.
bool setPermissions(const char* path, unsigned permissions);

bool size(std::FILE* file, std::uint64_t& size);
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
// Swaps the files of two names in one step. unsupported: the file system
// cannot (nothing changed); failed: it could but did not.
enum class Exchange { kDone, kUnsupported, kFailed };
Exchange exchange(const char* first, const char* second);
// A second name for the file at from, never replacing one; the same three
// outcomes (a file system without hard links, FAT say: unsupported).
Exchange link(const char* from, const char* to);
// Renames from to to in one step, replacing whatever stands at to.
bool renameOver(const char* from, const char* to);
bool remove(const char* path);
// Makes the renames in the folder of path durable; best effort.
void syncFolder(const char* path);
// The CRC-32 of the whole file at path (crc_file on the host's file system);
// false when it cannot be read. No fault point: the CRC reads on its own.
bool crcFile(const char* path, std::uint32_t& crc);

// What the operations above reach beneath the fault point: names, metadata,
// durability. The host's own file system unless a test or fuzz target puts in
// another (files in memory, say). Its streams are read, written, positioned
// and closed through stdio, so they must be stdio streams (fopencookie makes
// them of anything).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::FILE* openRead(const char* path) = 0;
  virtual std::FILE* createExclusive(const char* path) = 0;
  virtual std::FILE* createUnnamed(const char* path) = 0;
  virtual bool linkIn(std::FILE* file, const char* path) = 0;
  virtual std::FILE* openReadWrite(const char* path) = 0;
  virtual bool identify(std::FILE* file, Identity& identity) = 0;
  virtual bool identify(const char* path, Identity& identity) = 0;
  virtual bool resolve(const char* path, std::string& resolved) = 0;
  virtual unsigned defaultPermissions() = 0;
  virtual bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const Identity& identity) = 0;
  virtual bool setPermissions(const char* path, unsigned permissions) = 0;
  virtual bool size(std::FILE* file, std::uint64_t& size) = 0;
  virtual bool sync(std::FILE* file) = 0;
  virtual bool renameNoReplace(const char* from, const char* to) = 0;
  virtual Exchange exchange(const char* first, const char* second) = 0;
  virtual Exchange link(const char* from, const char* to) = 0;
  virtual bool renameOver(const char* from, const char* to) = 0;
  // Whether this process can give a new file the owner and group of
  // identity (root can; a user only their own, with a group they are in).
  virtual bool mayKeepOwner(const Identity& identity) = 0;
  virtual bool remove(const char* path) = 0;
  virtual void syncFolder(const char* path) = 0;
  virtual bool crcFile(const char* path, std::uint32_t& crc) = 0;
};

}  // namespace ccf_io

// Test seam: the file system beneath the archive's file operations; null puts
// the host's back. The fault point and the exchange switch below stay in
// front of it.
void ccf_setfilesystem_for_testing(ccf_io::FileSystem* files);

// Test seam: the operation-th file operation from now on (1 = the next) fails
// before doing anything; or, as a short write, a write writes the first half
// of its bytes and then fails (other operations just fail); or it ends the
// process at once with exit code 86. 0 switches the fault point off; the count
// restarts in any case.
enum class ccf_fault { kFail, kShortWrite, kCrash };
void ccf_setfaultpoint_for_testing(long operation, ccf_fault kind);
inline void ccf_setfaultpoint_for_testing(long operation, bool crash) {
  ccf_setfaultpoint_for_testing(operation, crash ? ccf_fault::kCrash : ccf_fault::kFail);
}
// Test seam: exchange() answers "unsupported", as on a file system without it.
void ccf_setnoexchange_for_testing(bool off);
// Test seam: link() answers "unsupported" and createUnnamed() finds no
// support, as on a FAT file system.
void ccf_setnolinks_for_testing(bool off);
// File operations counted since the last ccf_setfaultpoint_for_testing.
long ccf_fileoperations_for_testing();
