/*
 * Assembles test archives byte by byte: build lays down the host prefix, then each member's
 * stream, then one directory entry per member in the chosen layout, then the signature trailer
 * with base and directory offset, and optionally "VkCRCL" plus a CRC-32 of everything before that
 * marker. The member helpers frame data in header framing, trailer framing or not at all, and fill
 * each member's directory fields from the same data, so entries and streams agree unless a test
 * overrides a field. Every integer goes through le16 or le32, so the output is little-endian on
 * any host. Built keeps the offsets it used so tests can check or patch exact bytes.
 */
#include "tests/archive_fixtures/archive_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/crc.h"

namespace archive_fixtures {

const char* signature(Layout layout) {
  switch (layout) {
    case Layout::kVkCmp4: return "VkCMP4";
    case Layout::kVkCmp3: return "VkCMP3";
    case Layout::kVkCmp2: return "VkCMP2";
    case Layout::kVkComp: return "VkCOMP";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "";
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0;
  crc_begin(crc);
  // Empty input skips crc_update, so its result comes from crc_begin and crc_end alone.
  if (!bytes.empty()) crc_update(bytes.data(), static_cast<std::uint32_t>(bytes.size()), crc);
  crc_end(crc);
  return crc;
}

std::string le16(std::uint16_t value) {
  // Low byte first: 0x1234 gives the bytes 0x34, 0x12.
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(std::uint32_t value) {
  std::string out(4, '\0');
  // Byte i holds bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string headerStream(std::uint8_t method, const std::string& dataPart, std::uint32_t origcrc,
                         std::uint32_t origsize) {
  // One method byte plus four 32-bit fields put 17 bytes before the data part; memberFromStream
  // relies on that count.
  return std::string(1, static_cast<char>(method)) + le32(origcrc) + le32(origsize) + le32(crc32(dataPart)) +
         le32(static_cast<std::uint32_t>(dataPart.size())) + dataPart;
}

std::string trailerStream(std::uint8_t method, const std::string& dataPart, std::uint32_t origcrc,
                          std::uint32_t origsize) {
  // The framing adds 9 bytes, so "abc" stored becomes a 12-byte stream.
  return std::string(1, static_cast<char>(method)) + dataPart + le32(origcrc) + le32(origsize);
}

namespace {
std::uint32_t readLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starting from the highest byte and shifting left puts byte at+3 in bits 24 to 31; bytes.at
  // throws std::out_of_range when fewer than 4 bytes remain.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

std::string entry(Layout layout, const Member& m, std::uint32_t dataoffset) {
  if (layout == Layout::kVkComp) {
    // "VkCOMP" entries are a fixed 36 bytes: a 12-byte name, truncated or zero-filled, then
    // 4+2+4+4+4+4+1+1 bytes of fields.
    std::string name = m.name.substr(0, 12);
    name.resize(12, '\0');
    return name + le32(m.timelocal) + le16(static_cast<std::uint16_t>(m.attributes)) + le32(m.origsize) +
           le32(m.compsize) + le32(dataoffset) + le32(m.origcrc) + std::string(1, static_cast<char>(m.reserved)) +
           std::string(1, static_cast<char>(m.methodFlag));
  }
  // The other layouts use a 2-byte length and the bare name; for a 12-byte name an entry is 46
  // bytes in "VkCMP4", 42 in "VkCMP3" and 38 in "VkCMP2".
  std::string out = le16(static_cast<std::uint16_t>(m.name.size())) + m.name + le32(m.timelocal);
  if (layout == Layout::kVkCmp4) out += le32(m.timeutc);
  out += le32(m.attributes) + le32(m.origsize) + le32(m.compsize) + le32(dataoffset) + le32(m.origcrc);
  if (layout != Layout::kVkCmp2) out += le32(m.compcrc);
  return out;
}
}  // namespace

Built build(const Archive& archive) {
  Built built;
  built.bytes = archive.host;
  for (const Member& m : archive.members) {
    // Offsets are absolute and include the host prefix, since they are taken before each stream is
    // appended.
    built.dataOffsets.push_back(static_cast<std::uint32_t>(built.bytes.size()));
    built.bytes += m.stream;
  }
  built.directoryOffset = static_cast<std::uint32_t>(built.bytes.size());
  for (std::size_t i = 0; i < archive.members.size(); ++i) {
    const Member& m = archive.members[i];
    built.entryOffsets.push_back(static_cast<std::uint32_t>(built.bytes.size()));
    // An override changes only the bytes written; dataOffsets still holds the real position.
    built.bytes += entry(archive.layout, m, m.dataoffset.value_or(built.dataOffsets[i]));
  }
  built.trailerOffset = static_cast<std::uint32_t>(built.bytes.size());
  built.bytes += signature(archive.layout);
  // The default base is where the first stream begins. Signature, base and directory offset make
  // the 14-byte trailer.
  built.bytes += le32(archive.base.value_or(static_cast<std::uint32_t>(archive.host.size())));
  built.bytes += le32(archive.directoryOffset.value_or(built.directoryOffset));
  // The right-hand side is complete before it is appended, so the CRC covers the archive trailer
  // but not "VkCRCL" itself.
  if (archive.crcTrailer) built.bytes += "VkCRCL" + le32(crc32(built.bytes));
  return built;
}

std::string writeFile(const std::string& path, const Archive& archive) {
  const std::string bytes = build(archive).bytes;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed through the write, so this one check reports both.
  if (!out) throw std::runtime_error("cannot write " + path);
  return bytes;
}

Member memberFromStream(const std::string& name, const std::string& stream) {
  if (stream.size() < 17) throw std::invalid_argument("a header-framed stream has at least 17 bytes");
  Member m;
  m.name = name;
  m.stream = stream;
  // The data length field at offset 13 is not read; compsize comes from the real stream length
  // instead.
  m.origcrc = readLe32(stream, 1);
  m.origsize = readLe32(stream, 5);
  m.compcrc = readLe32(stream, 9);
  m.compsize = static_cast<std::uint32_t>(stream.size() - 17);
  return m;
}

Member storedMember(const std::string& name, const std::string& data) {
  // The data part is the data itself, so the stored compcrc equals origcrc.
  return memberFromStream(name, headerStream(2, data, crc32(data), static_cast<std::uint32_t>(data.size())));
}

Member compressedMember(const std::string& name, const std::string& data) {
  return memberFromStream(name,
                          headerStream(3, lh5Compress(data), crc32(data), static_cast<std::uint32_t>(data.size())));
}

Member trailerMember(const std::string& name, const std::string& data, bool compressed) {
  Member m;
  m.name = name;
  m.stream = trailerStream(compressed ? 1 : 0, compressed ? lh5Compress(data) : data, crc32(data),
                           static_cast<std::uint32_t>(data.size()));
  m.origsize = static_cast<std::uint32_t>(data.size());
  m.origcrc = crc32(data);
  m.compsize = static_cast<std::uint32_t>(m.stream.size());
  return m;
}

Member unframedMember(const std::string& name, const std::string& data, bool compressed) {
  Member m;
  m.name = name;
  m.stream = compressed ? lh5Compress(data) : data;
  m.origsize = static_cast<std::uint32_t>(data.size());
  m.origcrc = crc32(data);
  m.compsize = static_cast<std::uint32_t>(m.stream.size());
  m.methodFlag = compressed ? 1 : 0;
  // Every unframed member gets this same stamp unless the caller replaces it.
  m.timelocal = dosStamp(2005, 6, 27, 23, 16);
  return m;
}

std::uint32_t dosStamp(int year, int month, int day, int hour, int minute, int second) {
  // Example: 1985-01-01 00:00 gives date 5<<9 | 1<<5 | 1 = 2593 and time 0, so the result is
  // 2593<<16 = 169934848.
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) | (static_cast<std::uint32_t>(month) << 5) |
                             static_cast<std::uint32_t>(day);
  const std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) | (static_cast<std::uint32_t>(minute) << 5) |
                             static_cast<std::uint32_t>(second / 2);
  return (date << 16) | time;
}

std::string sampleText(std::size_t size, unsigned seed) {
  static const char* const words[] = {"cylinder", "sector", "track", "head", "floppy", "boot", "image", "write"};
  std::string out;
  // The same seed always gives the same text, since unsigned arithmetic wraps and the state
  // depends on nothing else.
  unsigned state = seed * 2654435761u + 1;
  std::size_t line = 0;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    // High bits of the state choose among the 8 words and decide about one line break in five; the
    // counter after each word cycles 0 to 96.
    out += words[(state >> 16) % 8];
    out += ' ';
    out += std::to_string(line++ % 97);
    out += (state >> 8) % 5 == 0 ? '\n' : ' ';
  }
  // The final word is cut to make the length exact; size 0 gives an empty string.
  out.resize(size);
  return out;
}

}  // namespace archive_fixtures
