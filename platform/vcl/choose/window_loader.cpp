#include "platform/vcl/choose/window_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/vcl/application.h"
#include "platform/vcl/fltk/fltk_module.h"

extern "C" const unsigned char tarnwell_window_module[], tarnwell_window_module_end[];

namespace {
#ifdef MFD_EXEC
constexpr unsigned kMemfdExec = MFD_EXEC;
#else
constexpr unsigned kMemfdExec = 0x0010U;  // Linux 6.3
#endif

// The module in an anonymous memory file; -1, with the reason, when there is
// none.
int moduleFile(std::string& reason) {
  // A kernel that makes memory files non-executable by default
  // (vm.memfd_noexec=1) wants MFD_EXEC; one older than that flag refuses it
  // (EINVAL), and one that forbids executable memory files
  // (vm.memfd_noexec=2) too (EACCES). A module is mapped, never executed as
  // a program, so a memory file without the flag loads all the same.
  int fd = memfd_create("tarnwell-window.so", MFD_CLOEXEC | kMemfdExec);
  if (fd < 0 && (errno == EINVAL || errno == EACCES)) fd = memfd_create("tarnwell-window.so", MFD_CLOEXEC);
  if (fd < 0) {
    reason = std::string("no memory file for the window module: ") + std::strerror(errno);
    return -1;
  }
  const unsigned char* next = tarnwell_window_module;
  while (next < tarnwell_window_module_end) {
    const ssize_t written = write(fd, next, static_cast<size_t>(tarnwell_window_module_end - next));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      reason = std::string("the window module could not be written to memory: ") + std::strerror(errno);
      close(fd);
      return -1;
    }
    next += written;
  }
  return fd;
}

// The loaded module's entry, loaded on the first call; null, with the
// reason, when it does not load (a library it needs is missing, say). The
// module stays loaded: its code runs until the program ends.
WindowModuleEntry moduleEntry(std::string& reason) {
  static WindowModuleEntry entry = nullptr;
  static std::string failure;
  if (entry || !failure.empty()) {
    reason = failure;
    return entry;
  }
  const int fd = moduleFile(failure);
  if (fd >= 0) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);  // the mapping stays
    if (!module) {
      const char* error = dlerror();
      failure = std::string("the window module did not load: ") + (error ? error : "unknown error");
    } else if (!(entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, kWindowModuleEntry)))) {
      failure = "the window module has no entry";
    }
  }
  reason = failure;
  return entry;
}
}  // namespace

WindowLoad loadWindowRenderer() {
  WindowLoad result;
  const WindowModuleEntry entry = moduleEntry(result.reason);
  if (!entry) return result;
  char reason[256] = "";
  result.renderer.reset(entry(reason, sizeof reason));
  if (!result.renderer) result.reason = reason[0] ? reason : "the X display could not be opened";
  return result;
}
