/*
 * Locates and writes the archive appended to a host file. pack_hostlength peels a whole-file CRC
 * trailer, then reads the archive trailer's base offset as the end of the host. pack_archive lays
 * out the prefix, one codec stream, one directory entry and the two trailers, copying sizes and
 * CRCs from the stream's framing header. The base written into the trailer is what pack_hostlength
 * later reads back, so repacking replaces the old archive.
 */
#include "tools/packer/archivewriter.h"

#include <cstring>

#include "archive/layouts.h"
#include "codec/framing.h"
#include "tools/packer/codecstream.h"
#include "support/littleendian.h"

bool pack_hostlength(const std::string& file, std::uint32_t& hostLength, std::string& error) {
  if (file.size() > 0xFFFFFFFFu) {
    error = "the file is larger than an archive can address";
    return false;
  }
  std::size_t end = file.size();
  // Peeled only when the file is longer than the trailer and its signature matches.
  if (end > kCrcTrailerBytes && file.compare(end - kCrcTrailerBytes, kSignatureBytes, kCrcTrailerSignature) == 0)
    end -= kCrcTrailerBytes;
  hostLength = static_cast<std::uint32_t>(end);
  if (end <= kArchiveTrailerBytes) return true;
  const std::size_t trailer = end - kArchiveTrailerBytes;
  const LayoutInfo* layout = layoutOfSignature(&file[trailer]);
  // An unknown signature means no archive, so all of the file but a CRC trailer is host.
  if (!layout) return true;
  const std::uint32_t base = readLittleEndian32(&file[trailer + kTrailerBaseAt]);
  const std::uint32_t directory = readLittleEndian32(&file[trailer + kTrailerDirectoryAt]);
  // The offsets must run in order: base, then directory, then the archive trailer.
  if (base > directory || directory > trailer) {
    error = std::string("the file ends in a damaged archive (") + layout->signature +
            " trailer with offsets outside the file); its host prefix cannot be told apart";
    return false;
  }
  hostLength = base;
  return true;
}

bool pack_archive(const std::string& prefix, const PackMember& member, std::string& out, std::string& error) {
  const std::string stream = pack_codecstream(reinterpret_cast<const std::uint8_t*>(member.data.data()),
                                              static_cast<std::uint32_t>(member.data.size()));
  // Summed in 64 bits so the check below sees totals that a 32-bit sum would wrap.
  const std::uint64_t total = std::uint64_t(prefix.size()) + stream.size() + kWrittenLayout.entryBytes +
                              member.name.size() + kArchiveTrailerBytes + kCrcTrailerBytes;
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
  appendLittleEndian32(out, member.localTime);
  appendLittleEndian32(out, member.utcTime);
  appendLittleEndian32(out, member.attributes);
  appendLittleEndian32(out, readLittleEndian32(&stream[framing::kResultSizeAt]));
  appendLittleEndian32(out, readLittleEndian32(&stream[framing::kDataLengthAt]));  // compressed size
  appendLittleEndian32(out, base);                                                 // the stream starts the archive
  appendLittleEndian32(out, readLittleEndian32(&stream[framing::kResultCrcAt]));
  appendLittleEndian32(out, readLittleEndian32(&stream[framing::kDataCrcAt]));

  out.append(kWrittenLayout.signature, kSignatureBytes);
  appendLittleEndian32(out, base);
  appendLittleEndian32(out, directory);
  // The CRC covers every byte before it, the archive trailer included.
  const std::uint32_t crc = pack_crc(out.data(), out.size());
  out.append(kCrcTrailerSignature, kSignatureBytes);
  appendLittleEndian32(out, crc);
  return true;
}
