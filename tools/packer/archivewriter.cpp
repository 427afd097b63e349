#include "tools/packer/archivewriter.h"

#include <cstring>

#include "tools/packer/codecstream.h"
#include "support/littleendian.h"

namespace {

constexpr std::size_t kArchiveTrailerBytes = 14;
constexpr std::size_t kCrcTrailerBytes = 10;
const char* const kArchiveSignatures[] = {"VkCMP4", "VkCMP3", "VkCMP2", "VkCOMP"};

}  // namespace

bool pack_hostlength(const std::string& file, std::uint32_t& hostLength, std::string& error) {
  if (file.size() > 0xFFFFFFFFu) {
    error = "the file is larger than an archive can address";
    return false;
  }
  std::size_t end = file.size();
  if (end > kCrcTrailerBytes && file.compare(end - kCrcTrailerBytes, 6, "VkCRCL") == 0) end -= kCrcTrailerBytes;
  hostLength = static_cast<std::uint32_t>(end);
  if (end <= kArchiveTrailerBytes) return true;
  const std::size_t trailer = end - kArchiveTrailerBytes;
  for (const char* signature : kArchiveSignatures) {
    if (file.compare(trailer, 6, signature) != 0) continue;
    const std::uint32_t base = readLittleEndian32(&file[trailer + 6]);
    const std::uint32_t directory = readLittleEndian32(&file[trailer + 10]);
    if (base > directory || directory > trailer) {
      error = std::string("the file ends in a damaged archive (") + signature +
              " trailer with offsets outside the file); its host prefix cannot be told apart";
      return false;
    }
    hostLength = base;
    return true;
  }
  return true;
}

bool pack_archive(const std::string& prefix, const PackMember& member, std::string& out, std::string& error) {
  const std::string stream =
      pack_codecstream(reinterpret_cast<const std::uint8_t*>(member.data.data()),
                       static_cast<std::uint32_t>(member.data.size()));
  const std::uint64_t total = std::uint64_t(prefix.size()) + stream.size() + 34 + member.name.size() +
                              kArchiveTrailerBytes + kCrcTrailerBytes;
  if (total > 0xFFFFFFFFu || member.data.size() > 0xFFFFFFFFu || member.name.size() > 0x7FFF) {
    error = "the archive would not fit its 32-bit offsets";
    return false;
  }
  const auto base = static_cast<std::uint32_t>(prefix.size());
  out = prefix;
  out += stream;

  const auto directory = static_cast<std::uint32_t>(out.size());
  appendLittleEndian16(out, static_cast<std::uint16_t>(member.name.size()));
  out += member.name;
  appendLittleEndian32(out, member.localtime);
  appendLittleEndian32(out, member.utctime);
  appendLittleEndian32(out, member.attributes);
  appendLittleEndian32(out, readLittleEndian32(&stream[5]));   // uncompressed size
  appendLittleEndian32(out, readLittleEndian32(&stream[13]));  // compressed size
  appendLittleEndian32(out, base);                             // the stream starts the archive
  appendLittleEndian32(out, readLittleEndian32(&stream[1]));   // CRC-32 of the data
  appendLittleEndian32(out, readLittleEndian32(&stream[9]));   // CRC-32 of the data part

  out += "VkCMP4";
  appendLittleEndian32(out, base);
  appendLittleEndian32(out, directory);
  const std::uint32_t crc = pack_crc(out.data(), out.size());
  out += "VkCRCL";
  appendLittleEndian32(out, crc);
  return true;
}
