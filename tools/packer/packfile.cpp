/*
 * Carries out the pack command: reads the image and the host, cuts the host back to its prefix,
 * builds the disk stream member stamped with the image's modification time, and writes the archive
 * through a temporary file. why turns errno into the error text, so it runs straight after the
 * failing call.
 */
#include "tools/packer/packfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/diskstream/diskstream.h"
#include "archive/timestamp.h"
#include "tools/packer/archivewriter.h"
#include "tools/packer/diskimage.h"

namespace {

std::string why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::uint32_t stampOf(const std::tm* t) {
  // A null tm, from a failed localtime_r or gmtime_r, gives tim_none; a leap second (tm_sec 60) is
  // clamped to 59.
  if (!t) return tim_none;
  return tim_calendartoseconds(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_sec > 59 ? 59 : t->tm_sec, t->tm_min,
                               t->tm_hour);
}

}  // namespace

bool pack_readfile(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = why("cannot open", path);
    return false;
  }
  struct stat st {};
  // Folders and devices are refused; each exit after open closes fd.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    close(fd);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried; 0 bytes is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = why("cannot read", path);
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool pack_writefile(const std::string& path, const std::string& bytes, unsigned mode, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary sits in the output's folder so rename stays on one file system: out/setup.exe
  // gives out/.setup.exe.XXXXXX, and setup.exe gives ./.setup.exe.XXXXXX.
  std::string temp = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = why("cannot create a file in", folder);
    return false;
  }
  // Permission bits go on before any data is written, and bits above 07777 are dropped.
  bool ok = fchmod(fd, mode & 07777) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // fsync runs before rename so the contents reach the disk before the name points at them; a
  // failing close fails the write too.
  ok = ok && fsync(fd) == 0;
  if (!ok) error = why("cannot write", temp);
  if (close(fd) != 0 && ok) {
    error = why("cannot write", temp);
    ok = false;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    error = why("cannot replace", path);
    ok = false;
  }
  // On failure the temporary is removed and path is left untouched.
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool pack_setupfile(const std::string& host, const std::string& image, const std::string& output, std::string& error,
                    bool pad, std::string* note) {
  std::string imageBytes, hostBytes;
  if (!pack_readfile(image, imageBytes, error)) return false;
  const std::size_t given = imageBytes.size();
  // Padding comes before the size check, so with pad only a longer image fails.
  if (pad && given < kDiskImageBytes) {
    imageBytes.resize(kDiskImageBytes, '\0');
    if (note)
      *note = image + " holds " + std::to_string(given) + " bytes: filled with " +
              std::to_string(kDiskImageBytes - given) + " zero bytes to " + std::to_string(kDiskImageBytes);
  }
  if (imageBytes.size() != kDiskImageBytes) {
    error = image + " holds " + std::to_string(given) + " bytes; a 1.44 MB floppy image holds exactly " +
            std::to_string(kDiskImageBytes);
    if (given < kDiskImageBytes) error += " (--pad fills a shorter one with zeros)";
    return false;
  }
  if (!pack_readfile(host, hostBytes, error)) return false;
  struct stat imageStat = {}, hostStat = {};
  if (stat(image.c_str(), &imageStat) != 0 || stat(host.c_str(), &hostStat) != 0) {
    error = why("cannot read the times of", image);
    return false;
  }

  std::uint32_t hostLength = 0;
  if (!pack_hostlength(hostBytes, hostLength, error)) {
    error = host + ": " + error;
    return false;
  }
  // Drops any old archive and CRC trailer, so the new archive follows the host alone.
  hostBytes.resize(hostLength);

  PackMember member;
  member.name = "diskbldr.img";
  member.attributes = 32;
  std::tm local{}, utc{};
  const std::time_t mtime = imageStat.st_mtime;
  member.localTime = stampOf(localtime_r(&mtime, &local));
  member.utcTime = stampOf(gmtime_r(&mtime, &utc));
  member.data = pack_diskstream(reinterpret_cast<const std::uint8_t*>(imageBytes.data()));

  std::string out;
  if (!pack_archive(hostBytes, member, out, error)) return false;
  // The output takes the host file's permission bits.
  return pack_writefile(output, out, hostStat.st_mode, error);
}
