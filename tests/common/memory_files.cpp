#include "tests/common/memory_files.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "support/crc.h"

struct MemoryFiles::Stream {
  MemoryFiles* owner = nullptr;
  std::shared_ptr<Node> node;
  std::FILE* file = nullptr;
  std::uint64_t at = 0;
  bool readable = false, writable = false;
};

namespace {
using Stream = MemoryFiles::Stream;

ssize_t readStream(void* cookie, char* buffer, std::size_t size) {
  Stream& s = *static_cast<Stream*>(cookie);
  if (!s.readable) {
    errno = EBADF;
    return -1;
  }
  const std::string& bytes = s.node->bytes;
  if (s.at >= bytes.size()) return 0;
  const std::size_t count = std::min<std::size_t>(size, bytes.size() - s.at);
  std::memcpy(buffer, bytes.data() + s.at, count);
  s.at += count;
  return static_cast<ssize_t>(count);
}

ssize_t writeStream(void* cookie, const char* buffer, std::size_t size) {
  Stream& s = *static_cast<Stream*>(cookie);
  if (!s.writable) {
    errno = EBADF;
    return -1;
  }
  std::string& bytes = s.node->bytes;
  if (bytes.size() < s.at + size) bytes.resize(s.at + size, '\0');  // a write past the end leaves a hole of zeros
  bytes.replace(s.at, size, buffer, size);
  s.at += size;
  return static_cast<ssize_t>(size);
}

int seekStream(void* cookie, off64_t* offset, int whence) {
  Stream& s = *static_cast<Stream*>(cookie);
  const std::int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? static_cast<std::int64_t>(s.at)
                                                 : static_cast<std::int64_t>(s.node->bytes.size());
  if (*offset < -base) {
    errno = EINVAL;
    return -1;
  }
  s.at = static_cast<std::uint64_t>(base + *offset);
  *offset = static_cast<off64_t>(s.at);
  return 0;
}
}  // namespace

int closeStream(void* cookie) {
  Stream* s = static_cast<Stream*>(cookie);
  s->owner->streams_.erase(s->file);
  delete s;
  return 0;
}

MemoryFiles::~MemoryFiles() {
  while (!streams_.empty()) std::fclose(streams_.begin()->first);
}

void MemoryFiles::put(const std::string& path, const void* bytes, std::size_t size) {
  auto node = std::make_shared<Node>();
  node->bytes.assign(static_cast<const char*>(bytes), size);
  node->inode = nextInode_++;
  node->modified = ++clock_;
  node->permissions = defaultPermissions();
  names_[path] = node;
}

bool MemoryFiles::get(const std::string& path, std::string& bytes) const {
  const auto found = names_.find(path);
  if (found == names_.end()) return false;
  bytes = found->second->bytes;
  return true;
}

std::FILE* MemoryFiles::open(const std::shared_ptr<Node>& node, bool read, bool write) {
  auto* stream = new Stream{this, node, nullptr, 0, read, write};
  cookie_io_functions_t functions{};
  functions.read = readStream;
  functions.write = [](void* cookie, const char* buffer, std::size_t size) -> ssize_t {
    Stream& s = *static_cast<Stream*>(cookie);
    const ssize_t written = writeStream(cookie, buffer, size);
    if (written > 0) s.node->modified = ++s.owner->clock_;
    return written;
  };
  functions.seek = seekStream;
  functions.close = closeStream;
  std::FILE* file = fopencookie(stream, read && write ? "r+b" : write ? "wb" : "rb", functions);
  if (!file) {
    delete stream;
    return nullptr;
  }
  stream->file = file;
  streams_[file] = stream;
  return file;
}

std::FILE* MemoryFiles::openRead(const char* path) {
  const auto found = names_.find(path);
  return found == names_.end() ? nullptr : open(found->second, true, false);
}

std::FILE* MemoryFiles::createExclusive(const char* path) {
  if (names_.count(path)) {
    errno = EEXIST;
    return nullptr;
  }
  put(path, "", 0);
  names_[path]->permissions = 0600;
  return open(names_[path], true, true);
}

std::FILE* MemoryFiles::createUnnamed(const char*) {
  auto node = std::make_shared<Node>();
  node->inode = nextInode_++;
  node->modified = ++clock_;
  node->permissions = 0600;
  return open(node, true, true);
}

bool MemoryFiles::linkIn(std::FILE* file, const char* path) {
  const auto found = streams_.find(file);
  if (found == streams_.end()) return false;
  if (names_.count(path)) {
    errno = EEXIST;
    return false;
  }
  std::fflush(file);
  names_[path] = found->second->node;
  return true;
}

std::FILE* MemoryFiles::openReadWrite(const char* path) {
  const auto found = names_.find(path);
  return found == names_.end() ? nullptr : open(found->second, true, true);
}

void MemoryFiles::describe(const Node& node, ccf_io::Identity& identity) const {
  identity.exists = true;
  identity.device = 1;
  identity.inode = node.inode;
  identity.size = node.bytes.size();
  identity.modifiedSeconds = node.modified;
  identity.modifiedNanoseconds = 0;
  identity.permissions = node.permissions;
}

bool MemoryFiles::identify(std::FILE* file, ccf_io::Identity& identity) {
  const auto found = streams_.find(file);
  if (found == streams_.end()) return false;
  describe(*found->second->node, identity);
  return true;
}

bool MemoryFiles::identify(const char* path, ccf_io::Identity& identity) {
  const auto found = names_.find(path);
  if (found != names_.end()) describe(*found->second, identity);
  return true;
}

bool MemoryFiles::resolve(const char* path, std::string& resolved) {
  if (!names_.count(path)) return false;
  resolved = path;
  return true;
}

bool MemoryFiles::keepOwnerAndAttributes(std::FILE* from, std::FILE* to, const ccf_io::Identity&) {
  return streams_.count(from) && streams_.count(to);
}

bool MemoryFiles::setPermissions(const char* path, unsigned permissions) {
  const auto found = names_.find(path);
  if (found == names_.end()) return false;
  found->second->permissions = permissions & 0777;
  return true;
}

bool MemoryFiles::size(std::FILE* file, std::uint64_t& size) {
  const auto found = streams_.find(file);
  if (found == streams_.end()) return false;
  size = found->second->node->bytes.size();
  return true;
}

bool MemoryFiles::sync(std::FILE* file) { return streams_.count(file) && std::fflush(file) == 0; }

bool MemoryFiles::renameNoReplace(const char* from, const char* to) {
  const auto found = names_.find(from);
  if (found == names_.end() || names_.count(to)) return false;
  names_[to] = found->second;
  names_.erase(from);
  return true;
}

ccf_io::Exchange MemoryFiles::exchange(const char* first, const char* second) {
  const auto a = names_.find(first), b = names_.find(second);
  if (a == names_.end() || b == names_.end()) return ccf_io::Exchange::kFailed;
  std::swap(a->second, b->second);
  return ccf_io::Exchange::kDone;
}

ccf_io::Exchange MemoryFiles::link(const char* from, const char* to) {
  const auto found = names_.find(from);
  if (found == names_.end() || names_.count(to)) return ccf_io::Exchange::kFailed;
  names_[to] = found->second;
  return ccf_io::Exchange::kDone;
}

bool MemoryFiles::renameOver(const char* from, const char* to) {
  const auto found = names_.find(from);
  if (found == names_.end()) return false;
  const std::shared_ptr<Node> node = found->second;
  names_.erase(found);
  names_[to] = node;
  return true;
}

bool MemoryFiles::remove(const char* path) { return names_.erase(path) == 1; }

bool MemoryFiles::crcFile(const char* path, std::uint32_t& crc) {
  const auto found = names_.find(path);
  if (found == names_.end()) return false;
  const std::string& bytes = found->second->bytes;
  crc_begin(crc);
  if (!bytes.empty()) crc_update(bytes.data(), static_cast<std::uint32_t>(bytes.size()), crc);
  crc_end(crc);
  return true;
}
