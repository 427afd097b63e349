/*
 * Inspects setup programs without changing them: each entry point copies the file into a fresh
 * temporary folder and reads only that copy. inspect_list gathers each member's information line
 * by ordinal, and inspect_decode decodes member 1 cylinder by cylinder and checks a running CRC-32
 * against the stored one. The copy is declared first, so its folder is removed last.
 */
#include "tools/setuptool/read_commands.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/diskstream/diskstream.h"
#include "app/job/source/image_source.h"
#include "archive/ccompressfile.h"
#include "support/crc.h"
#include "tools/packer/packfile.h"

namespace {

// Statuses beyond the message table fall back to a generic text instead of indexing past its end.
std::string archiveFailure(const CCompressFile& archive) {
  const auto s = static_cast<std::uint16_t>(archive.status);
  return s < ccf_statuscount ? ccf_statusmessages[s] : "unknown archive status";
}

// The archive code rewrites archives of the older layouts when it closes
// them; inspecting must not change the file, so it works on a private copy.
class PrivateCopy {
 public:
  bool make(const std::string& path, std::string& error) {
    std::string bytes;
    if (!pack_readfile(path, bytes, error)) return false;
    std::string pattern = (std::filesystem::temp_directory_path() / "setuptool-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed; on failure dir_
    // stays empty and the destructor removes nothing.
    if (!mkdtemp(pattern.data())) {
      error = "cannot make a temporary folder";
      return false;
    }
    dir_ = pattern;
    copy_ = dir_ + "/" + std::filesystem::path(path).filename().string();
    return pack_writefile(copy_, bytes, 0600, error);
  }
  ~PrivateCopy() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& path() const { return copy_; }

 private:
  std::string dir_, copy_;
};

// Opens the copy as an archive with reports off (the tool prints them).
bool openArchive(CCompressFile& archive, const std::string& path, std::string& error) {
  archive.reporterrors = 0;
  archive.codec.reporterrors = 0;
  if (archive.ccf_open(path.c_str(), 0) != ccf_noerror) {
    error = "cannot open the archive: " + archiveFailure(archive);
    archive.ccf_close();
    return false;
  }
  return true;
}

}  // namespace

bool inspect_list(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  PrivateCopy copy;
  if (!copy.make(path, error)) return false;
  CCompressFile archive;
  if (!openArchive(archive, copy.path(), error)) return false;
  char line[512];
  // Ordinals start at 1 and the listing ends at the first one the archive does not answer with
  // ccf_noerror.
  for (std::int32_t ordinal = 1; archive.ccf_getfileinfo(ordinal, line) == ccf_noerror; ++ordinal)
    lines.push_back(line);
  archive.ccf_close();
  return true;
}

bool inspect_decode(const std::string& path, DecodedDisk& disk, std::string& error) {
  PrivateCopy copy;
  if (!copy.make(path, error)) return false;
  // The same source as setup.exe's disk job reads, with reports off.
  ArchiveImageSource source(copy.path());
  source.silence();
  if (source.open() != SourceStatus::kOk || source.load() != SourceStatus::kOk) {
    error = source.failure();
    return false;
  }
  disk.memberName = source.memberName();
  disk.memberSize = source.memberSize();
  disk.storedCrc = source.storedCrc();
  std::string image(kDiskImageBytes, '\0');
  std::uint32_t crc;
  crc_begin(crc);
  for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
    // Cylinder c starts at byte c times kDiskCylinderBytes; the size_t cast keeps that product out
    // of 32-bit arithmetic.
    auto* cylinder = reinterpret_cast<std::uint8_t*>(&image[std::size_t(c) * kDiskCylinderBytes]);
    if (!source.decodeCylinder(c, cylinder, nullptr)) {
      error = source.failure();
      return false;
    }
    crc_update(cylinder, kDiskCylinderBytes, crc);
  }
  crc_end(crc);
  // imageCrc is recorded before the comparison, so a caller sees the computed value even on a
  // mismatch.
  disk.imageCrc = crc;
  if (crc != disk.storedCrc) {
    char text[128];
    std::snprintf(text, sizeof text, "the image's CRC-32 is %08x, the stream says %08x", crc, disk.storedCrc);
    error = text;
    return false;
  }
  // The image is swapped in only on success, so after a failure disk.image stays as it was while
  // the member fields may already be set.
  disk.image.swap(image);
  return true;
}
