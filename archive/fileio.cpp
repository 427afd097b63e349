#include "archive/fileio.h"
#include "archive/fileio_faults.h"
#include "archive/fileio_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
std::FILE* streamOf(int fd, const char* mode) {
  std::FILE* file = fdopen(fd, mode);
  if (!file) ::close(fd);
  return file;
}
}  // namespace

namespace ccf_io::host {

namespace {
// Opens an existing regular file and nothing else. Non-blocking at first, so
// that a pipe or device name cannot hang the open.
std::FILE* openRegular(const char* path, int access, const char* mode) {
  if (!path) return nullptr;
  const int fd = ::open(path, access | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return streamOf(fd, mode);
}
}  // namespace

std::FILE* openRead(const char* path) { return openRegular(path, O_RDONLY, "rb"); }

std::FILE* createExclusive(const char* path) {
  if (!path) return nullptr;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return streamOf(fd, "w+b");
}

namespace {
std::string folderOf(const char* path) {
  const std::string text(path);
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
}
}  // namespace

std::FILE* createUnnamed(const char* path) {
  const int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return streamOf(fd, "w+b");
}

bool linkIn(std::FILE* file, const char* path) {
  if (std::fflush(file) != 0) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(file));
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc: the descriptor itself (which takes root's privilege).
  return errno == ENOENT && linkat(fileno(file), "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
}

std::FILE* openReadWrite(const char* path) { return openRegular(path, O_RDWR, "r+b"); }

namespace {
void describe(const struct stat& info, Identity& identity) {
  identity.exists = true;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modifiedSeconds = info.st_mtim.tv_sec;
  identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
  identity.permissions = static_cast<unsigned>(info.st_mode) & 0777;
  identity.owner = info.st_uid;
  identity.group = info.st_gid;
}

// Names of the extended attributes of fd, or false when they cannot be read.
bool attributeNames(int fd, std::string& names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // none on this file system
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = size ? flistxattr(fd, &names[0], names.size()) : 0;
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: grown meanwhile
  }
}
}  // namespace

bool identify(std::FILE* file, Identity& identity) {
  identity = Identity();
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return false;
  describe(info, identity);
  return true;
}

bool identify(const char* path, Identity& identity) {
  identity = Identity();
  struct stat info {};
  if (lstat(path, &info) == 0) {
    describe(info, identity);
    return true;
  }
  return errno == ENOENT || errno == ENOTDIR;
}

bool resolve(const char* path, std::string& resolved) {
  if (!path) return false;
  char* real = realpath(path, nullptr);
  if (!real) return false;
  resolved = real;
  free(real);
  return true;
}

unsigned defaultPermissions() {
  const mode_t mask = umask(077);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

bool keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const Identity& identity) {
  if (!from || !to) return false;
  const int source = fileno(from), target = fileno(to);
  struct stat info {};
  if (fstat(target, &info) != 0) return false;
  // Only where it differs: a user may not give a file to a group of which
  // they are no member, even the one it already has.
  if ((info.st_uid != identity.owner || info.st_gid != identity.group) &&
      fchown(target, static_cast<uid_t>(identity.owner), static_cast<gid_t>(identity.group)) != 0)
    return false;
  std::string names;
  if (!attributeNames(source, names)) return false;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    if (!*name) continue;
    std::string value;
    ssize_t size = fgetxattr(source, name, nullptr, 0);
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      size = size ? fgetxattr(source, name, &value[0], value.size()) : 0;
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    value.resize(static_cast<std::size_t>(size));
    // A security label this user may not set: the file keeps the one the
    // system gives a new file there.
    if (fsetxattr(target, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP &&
        !((errno == EPERM || errno == EACCES) && std::strncmp(name, "security.", 9) == 0))
      return false;
  }
  return true;
}

bool setPermissions(const char* path, unsigned permissions) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that keeps no permission bits (FAT through FUSE) has none
  // to set.
  const bool set =
      (fchmod(fd, static_cast<mode_t>(permissions & 0777)) == 0 || errno == ENOSYS || errno == EOPNOTSUPP) &&
      fsync(fd) == 0;
  ::close(fd);
  return set;
}

bool size(std::FILE* file, std::uint64_t& size) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool sync(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link never replaces a name.
  if (::link(from, to) != 0) return false;
  if (unlink(from) != 0) {
    unlink(to);
    return false;
  }
  return true;
}

Exchange exchange(const char* first, const char* second) {
  if (renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0) return Exchange::kDone;
  return errno == EINVAL || errno == ENOSYS ? Exchange::kUnsupported : Exchange::kFailed;
}

Exchange link(const char* from, const char* to) {
  if (::link(from, to) == 0) return Exchange::kDone;
  // EPERM: a file system without hard links (FAT), or a link this user may
  // not make (fs.protected_hardlinks).
  return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK ? Exchange::kUnsupported
                                                                                     : Exchange::kFailed;
}

bool renameOver(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool mayKeepOwner(const Identity& identity) {
  if (geteuid() == 0) return true;
  if (identity.owner != geteuid()) return false;
  if (identity.group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == identity.group) return true;
  return false;
}

bool remove(const char* path) { return unlink(path) == 0; }

void syncFolder(const char* path) {
  const std::string folder = folderOf(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace ccf_io::host

// Stream positions, the same for every file system.
namespace ccf_io {

bool seek(std::FILE* file, std::uint64_t offset) {
  if (faultHere()) return false;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool seekEnd(std::FILE* file) {
  if (faultHere()) return false;
  return fseeko(file, 0, SEEK_END) == 0;
}

bool tell(std::FILE* file, std::uint64_t& position) {
  if (faultHere()) return false;
  const off_t at = ftello(file);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  return true;
}

}  // namespace ccf_io
