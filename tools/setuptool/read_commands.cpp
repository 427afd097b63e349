#include "tools/setuptool/read_commands.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/diskstream/diskstream.h"
#include "archive/ccompressfile.h"
#include "codec/ccompress.h"
#include "support/crc.h"
#include "tools/packer/packfile.h"

namespace {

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
  for (std::int32_t ordinal = 1; archive.ccf_getfileinfo(ordinal, line) == ccf_noerror; ++ordinal)
    lines.push_back(line);
  archive.ccf_close();
  return true;
}

bool inspect_decode(const std::string& path, DecodedDisk& disk, std::string& error) {
  PrivateCopy copy;
  if (!copy.make(path, error)) return false;
  CCompressFile archive;
  if (!openArchive(archive, copy.path(), error)) return false;

  char info[512], name[512];
  if (archive.ccf_getfileinfo(1, info) != ccf_noerror || archive.ccf_getfilename(1, name) != ccf_noerror) {
    error = "no member 1: " + archiveFailure(archive);
    archive.ccf_close();
    return false;
  }
  disk.memberName = name;
  const long size = std::strtol(info, nullptr, 10);
  if (size <= 0) {
    error = "member 1 \"" + disk.memberName + "\" is empty";
    archive.ccf_close();
    return false;
  }
  disk.memberSize = static_cast<std::uint32_t>(size);
  std::unique_ptr<std::uint8_t[]> member(new std::uint8_t[disk.memberSize]);
  const std::uint16_t extracted = archive.ccf_extractfiletomemory(name, member.get(), disk.memberSize);
  const std::string extractFailure = archiveFailure(archive);
  archive.ccf_close();
  if (extracted != ccf_noerror) {
    error = "cannot extract member 1 \"" + disk.memberName + "\": " + extractFailure;
    return false;
  }

  CDiskStreamReader reader(member.get(), disk.memberSize);
  CCompress codec;
  codec.reporterrors = 0;
  std::string image(kDiskImageBytes, '\0');
  std::uint32_t crc;
  crc_begin(crc);
  for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
    const std::uint8_t* record;
    std::uint32_t length;
    const std::string where = "cylinder " + std::to_string(c) + ": ";
    if (!reader.nextRecord(record, length)) {
      error =
          where + "the block's length runs past the member or past " + std::to_string(kDiskMaxRecordBytes) + " bytes";
      return false;
    }
    char* cylinder = &image[std::size_t(c) * kDiskCylinderBytes];
    if (codec.ccm_decompressmemory(record, cylinder, 0, static_cast<std::int32_t>(length), 0, kDiskCylinderBytes) !=
        ccm_noerror) {
      error = where + ccm_statusmessages[codec.status < ccm_statuscount ? codec.status : 0];
      return false;
    }
    if (codec.outputlength != kDiskCylinderBytes) {
      error = where + "the block decodes to " + std::to_string(codec.outputlength) + " bytes, not " +
              std::to_string(kDiskCylinderBytes);
      return false;
    }
    crc_update(cylinder, kDiskCylinderBytes, crc);
  }
  crc_end(crc);
  if (!reader.storedCrc(disk.storedCrc)) {
    error = "the stream ends before the image's CRC-32";
    return false;
  }
  disk.imageCrc = crc;
  if (crc != disk.storedCrc) {
    char text[128];
    std::snprintf(text, sizeof text, "the image's CRC-32 is %08x, the stream says %08x", crc, disk.storedCrc);
    error = text;
    return false;
  }
  disk.image.swap(image);
  return true;
}
