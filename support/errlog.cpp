#include "support/errlog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/sudo_user.h"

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

bool ownedByUser(uid_t owner) {
  uid_t uid;
  gid_t gid;
  return owner == geteuid() || (sudoInvokingUser(&uid, &gid) && owner == uid);
}

// Opens `name` in `folder` for appending: a plain file of this user, or one
// made new when `refusal` is empty (else it is why none is made). -1 with the
// reason in *why otherwise.
int openLogIn(int folder, const std::string& name, const std::string& shown, const std::string& refusal,
              std::string* why) {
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
    if (!refusal.empty()) {
      *why = shown + " " + refusal;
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

// Whether a folder root enters below the user's home may hold root's log:
// root's own or the invoking user's, never another user's.
bool trustedByRoot(int folder) {
  struct stat info;
  if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  uid_t uid = 0;
  gid_t gid = 0;
  return info.st_uid == 0 || (sudoInvokingUser(&uid, &gid) && info.st_uid == uid);
}

// The folder at `path`, made (0700) with the folders above it that are
// missing; a symbolic link is not followed at any folder made or entered
// below the first that exists. Run as root, every folder below the first
// `trusted` characters of the path (the user's home) is entered without
// following a link and must be root's or the invoking user's: a user may
// not lead root's log into a folder of their choosing. -1 with the reason in
// *why.
int openStateFolder(const std::string& path, std::size_t trusted, std::string* why) {
  const bool root = geteuid() == 0;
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
    const bool strict = root && end > trusted;
    const bool made = mkdirat(at.get(), part.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
      *why = path.substr(0, end) + ": " + errnoText(errno);
      return -1;
    }
    Fd next(openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (made || strict ? O_NOFOLLOW : 0)));
    if (next.get() < 0) {
      const int error = errno;
      *why = path.substr(0, end) +
             (strict && (error == ENOTDIR || error == ELOOP) ? " is not a plain folder" : ": " + errnoText(error));
      return -1;
    }
    if (strict && !trustedByRoot(next.get())) {
      *why = path.substr(0, end) + " is not a plain folder of root or of the user who ran sudo";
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

// $XDG_STATE_HOME/tarnwell, or ~/.local/state/tarnwell; empty when no home
// is known. *trusted: how much of it is the home itself (0 when the folder
// lies outside it).
std::string stateFolder(std::size_t* trusted) {
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    char buffer[4096];
    struct passwd entry, *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir[0] == '/')
      base = found->pw_dir;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  *trusted = 0;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    const std::string folder = std::string(state) + "/tarnwell";
    if (!base.empty() && folder.compare(0, base.size() + 1, base + "/") == 0) *trusted = base.size();
    return folder;
  }
  *trusted = base.size();
  return base.empty() ? std::string() : base + "/.local/state/tarnwell";
}

// Who may make a new log beside the program: its owner (where no program
// file stands, the owner of its folder) and root. Empty when this user may;
// else why not.
std::string refusalBeside(int folder, const std::string& program) {
  if (geteuid() == 0) return std::string();
  struct stat info;
  if (program.empty() || stat(program.c_str(), &info) != 0) {
    if (fstat(folder, &info) != 0) return "cannot be made: " + errnoText(errno);
  }
  if (info.st_uid == geteuid()) return std::string();
  return "is made only by the owner of the program";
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

ErrLogPlace err_appendlog(const std::string& logPath, const std::string& text, const std::string& program) {
  ErrLogPlace place;
  const std::size_t slash = logPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : logPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? logPath : logPath.substr(slash + 1);

  Fd besideFolder(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd log(besideFolder.get() >= 0
             ? openLogIn(besideFolder.get(), name, logPath, refusalBeside(besideFolder.get(), program), &place.failure)
             : -1);
  if (besideFolder.get() < 0) place.failure = folder + ": " + errnoText(errno);
  if (log.get() >= 0) {
    if (writeAll(log.get(), text)) {
      place.path = logPath;
      place.beside = true;
      return place;
    }
    place.failure = logPath + ": " + errnoText(errno);
  }

  std::size_t trusted = 0;
  const std::string state = stateFolder(&trusted);
  if (state.empty()) return place;
  std::string why;
  Fd stateFd(openStateFolder(state, trusted, &why));
  if (stateFd.get() < 0) {
    place.failure += "; " + why;
    return place;
  }
  const std::string fallback = state + "/" + name;
  Fd other(openLogIn(stateFd.get(), name, fallback, std::string(), &why));
  if (other.get() < 0 || !writeAll(other.get(), text)) {
    place.failure += "; " + (other.get() < 0 ? why : fallback + ": " + errnoText(errno));
    return place;
  }
  place.path = fallback;
  return place;
}
