#include "support/errlog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string errnoText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form returns the text
}

// The user who ran sudo, when this is root started through it.
bool sudoUser(uid_t* uid, gid_t* gid) {
  if (geteuid() != 0) return false;
  const char* u = std::getenv("SUDO_UID");
  const char* g = std::getenv("SUDO_GID");
  if (!u || !g || !*u || !*g) return false;
  char* end = nullptr;
  const unsigned long uidValue = std::strtoul(u, &end, 10);
  if (*end) return false;
  const unsigned long gidValue = std::strtoul(g, &end, 10);
  if (*end || uidValue == 0) return false;
  *uid = static_cast<uid_t>(uidValue);
  *gid = static_cast<gid_t>(gidValue);
  return true;
}

bool ownedByUser(uid_t owner) {
  uid_t uid;
  gid_t gid;
  return owner == geteuid() || (sudoUser(&uid, &gid) && owner == uid);
}

// A file or folder just made in `folder` goes to the user who ran sudo when
// that folder is theirs: root's run must not leave root's files in a
// user's folder.
void giveToSudoUser(int folder, int made) {
  uid_t uid;
  gid_t gid;
  struct stat info;
  if (sudoUser(&uid, &gid) && fstat(folder, &info) == 0 && info.st_uid == uid) {
    if (fchown(made, uid, gid) != 0) {
      // The file stays root's; the entry is still written.
    }
  }
}

// Opens `name` in `folder` for appending: a plain file of this user, or one
// made new. -1 with the reason in *why otherwise.
int openLogIn(int folder, const std::string& name, const std::string& shown, std::string* why) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd fd(openat(folder, name.c_str(), kAppend));
    if (fd.get() >= 0) {
      struct stat info;
      if (fstat(fd.get(), &info) != 0) {
        *why = shown + ": " + errnoText(errno);
        return -1;
      }
      if (!S_ISREG(info.st_mode)) {
        *why = shown + " is not a plain file";
        return -1;
      }
      if (!ownedByUser(info.st_uid)) {
        *why = shown + " belongs to another user";
        return -1;
      }
      return fd.release();
    }
    const int error = errno;
    if (error == ELOOP) {
      *why = shown + " is a symbolic link";
      return -1;
    }
    if (error == ENXIO || error == EOPNOTSUPP || error == ENODEV) {
      *why = shown + " is not a plain file";
      return -1;
    }
    if (error == EISDIR) {
      *why = shown + " is a folder";
      return -1;
    }
    if (error != ENOENT) {
      *why = shown + ": " + errnoText(error);
      return -1;
    }
    const int made = openat(folder, name.c_str(), kAppend | O_CREAT | O_EXCL, 0644);
    if (made >= 0) {
      giveToSudoUser(folder, made);
      return made;
    }
    if (errno != EEXIST) {
      *why = shown + ": " + errnoText(errno);
      return -1;
    }
    // Made by someone else meanwhile: judged as an existing one.
  }
  *why = shown + " keeps changing";
  return -1;
}

// The folder at `path`, made (0700) with the folders above it that are
// missing; a symbolic link is not followed at any folder made or entered
// below the first that exists. -1 with the reason in *why.
int openStateFolder(const std::string& path, std::string* why) {
  Fd at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) {
    *why = "/: " + errnoText(errno);
    return -1;
  }
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = path + " is not a plain folder path";
      return -1;
    }
    const bool made = mkdirat(at.get(), part.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
      *why = path.substr(0, end) + ": " + errnoText(errno);
      return -1;
    }
    Fd next(openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0)));
    if (next.get() < 0) {
      *why = path.substr(0, end) + ": " + errnoText(errno);
      return -1;
    }
    if (made) {
      // fchown on an O_PATH descriptor needs the folder reopened for it.
      Fd real(openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (real.get() >= 0) giveToSudoUser(at.get(), real.get());
    }
    at = std::move(next);
  }
  return at.release();
}

// $XDG_STATE_HOME/tarnwell, or ~/.local/state/tarnwell; empty when no home is known.
std::string stateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/tarnwell";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    char buffer[4096];
    struct passwd entry, *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir[0] == '/')
      base = found->pw_dir;
  }
  return base.empty() ? std::string() : base + "/.local/state/tarnwell";
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ErrLogPlace err_appendlog(const std::string& logPath, const std::string& text) {
  ErrLogPlace place;
  const std::size_t slash = logPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : logPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? logPath : logPath.substr(slash + 1);

  Fd besideFolder(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd log(besideFolder.get() >= 0 ? openLogIn(besideFolder.get(), name, logPath, &place.failure) : -1);
  if (besideFolder.get() < 0) place.failure = folder + ": " + errnoText(errno);
  if (log.get() >= 0) {
    if (writeAll(log.get(), text)) {
      place.path = logPath;
      place.beside = true;
      return place;
    }
    place.failure = logPath + ": " + errnoText(errno);
  }

  const std::string state = stateFolder();
  if (state.empty()) return place;
  std::string why;
  Fd stateFd(openStateFolder(state, &why));
  if (stateFd.get() < 0) {
    place.failure += "; " + why;
    return place;
  }
  const std::string fallback = state + "/" + name;
  Fd other(openLogIn(stateFd.get(), name, fallback, &why));
  if (other.get() < 0 || !writeAll(other.get(), text)) {
    place.failure += "; " + (other.get() < 0 ? why : fallback + ": " + errnoText(errno));
    return place;
  }
  place.path = fallback;
  return place;
}
