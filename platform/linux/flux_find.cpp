#include "platform/linux/flux_find.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/linux/drive_check.h"
#include "platform/linux/flux_tty.h"
#include "platform/linux/syscalls.h"
#include "platform/linux/sysfs_text.h"
#include "support/disk_geometry.h"

namespace {

// The adapter's own USB ids (pid.codes), and the shared test ids its early
// units used, taken only with the adapter's product name.
constexpr const char* kVendor = "1209";
constexpr const char* kProduct = "4d69";
constexpr const char* kOldProduct = "0001";
constexpr const char* kProductName = "Greaseweazle";
constexpr const char* kTtyPrefix = "ttyACM";  // the CDC-ACM driver's ttys

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The USB device's attributes sit two levels up from the tty: the tty's
// device is the CDC interface, whose parent is the device.
bool isAdapter(const std::string& name) {
  const std::string device = "/sys/class/tty/" + name + "/device/../";
  std::string vendor, product, productName;
  if (!sysfs::readFirstLine(device + "idVendor", &vendor) || !sysfs::readFirstLine(device + "idProduct", &product))
    return false;
  vendor = lower(vendor);
  product = lower(product);
  if (vendor != kVendor) return false;
  if (product == kProduct) return true;
  return product == kOldProduct && sysfs::readFirstLine(device + "product", &productName) &&
         productName == kProductName;
}

unsigned numberOf(const std::string& name) {
  return static_cast<unsigned>(std::strtoul(name.c_str() + std::char_traits<char>::length(kTtyPrefix), nullptr, 10));
}

}  // namespace

std::vector<std::string> linux_findfluxadapters() {
  LinuxSyscalls& sys = linux_syscalls();
  std::vector<std::string> names;
  for (const std::string& name : sys.listDir("/sys/class/tty"))
    if (name.compare(0, std::char_traits<char>::length(kTtyPrefix), kTtyPrefix) == 0 && isAdapter(name))
      names.push_back(name);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return numberOf(a) < numberOf(b); });
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    struct stat info;
    const std::string path = "/dev/" + name;
    if (sys.stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) paths.push_back(path);
  }
  return paths;
}

bool linux_isfluxadaptertty(const std::string& path) {
  const std::vector<std::string> found = linux_findfluxadapters();
  return std::find(found.begin(), found.end(), path) != found.end();
}

int linux_identifyfluxadapter(const std::string& path, AdapterInfo* info, std::string* cause) {
  int error = 0;
  std::unique_ptr<FluxTty> tty = FluxTty::open(path, &error, cause);
  if (!tty) return error;
  FluxAdapter adapter(*tty);
  if ((error = adapter.identify(info)) != 0 && cause) *cause = adapter.cause();
  return error;
}

std::unique_ptr<AdapterDisk> linux_openfluxdisk(const std::string& path, unsigned unit, int* error,
                                                std::string* cause) {
  std::unique_ptr<FluxTty> tty = FluxTty::open(path, error, cause);
  if (!tty) return nullptr;
  return std::make_unique<AdapterDisk>(std::move(tty), unit);
}

bool linux_checkfluxadapter(CheckedDrive& target) {
  const auto adapter = [&] {
    target.kind = DriveKind::kFluxAdapter;
    target.model = kProductName;
    target.size = kFloppy1440.diskBytes();  // what its drive writes: a 1.44 MB disk
    return true;
  };
  if (linux_isfluxadaptertty(target.path)) return adapter();
  std::string cause;
  const int error = linux_identifyfluxadapter(target.path, nullptr, &cause);
  if (error == ENOTTY) return false;
  if (!error) return adapter();
  target.kind = DriveKind::kOtherFile;
  target.refuse(error, "not a flux adapter", cause);
  return true;
}
