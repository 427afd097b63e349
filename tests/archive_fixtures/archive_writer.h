// Builds archive files for tests: a host prefix, member streams, a directory
// in any of the four layouts, the archive trailer and an optional whole-file
// CRC trailer. All integers little-endian, all offsets absolute.
//
//   archive_fixtures::Archive a;
//   a.host = "MZ host bytes";
//   a.crcTrailer = true;
//   a.members.push_back(archive_fixtures::memberFromStream("diskbldr.img", framedStream));
//   std::string bytes = archive_fixtures::build(a).bytes;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace archive_fixtures {

enum class Layout { kVkCmp4, kVkCmp3, kVkCmp2, kVkComp };

// The signature a layout's trailer carries.
const char* signature(Layout layout);

struct Member {
  std::string name;  // "VkCOMP": at most 12 bytes (zero-filled)
  // The bytes stored at the member's data offset: a framed codec stream, or
  // for "VkCOMP" the data part alone.
  std::string stream;
  // "VkCOMP": the 4 bytes at entry offset 12 (DOS time in the low half, DOS
  // date in the high half; see dosStamp), or a raw local stamp.
  std::uint32_t timelocal = 488762160;  // 2005-06-27 23:16:00
  std::uint32_t timeutc = 488780160;    // "VkCMP4" only
  std::uint32_t attributes = 32;        // "VkCOMP": the low 16 bits
  std::uint32_t origsize = 0;
  std::uint32_t compsize = 0;
  std::uint32_t origcrc = 0;
  std::uint32_t compcrc = 0;    // "VkCMP4" and "VkCMP3" only
  std::uint8_t methodFlag = 0;  // "VkCOMP" only: 0 stored, else compressed
  std::uint8_t reserved = 0;    // "VkCOMP" only
  // Written instead of the real data offset when set (damaged archives).
  std::optional<std::uint32_t> dataoffset;
};

struct Archive {
  std::string host;
  Layout layout = Layout::kVkCmp4;
  bool crcTrailer = false;
  std::vector<Member> members;
  std::optional<std::uint32_t> base;             // default: host.size()
  std::optional<std::uint32_t> directoryOffset;  // default: the real one
};

struct Built {
  std::string bytes;
  std::uint32_t directoryOffset = 0;
  std::uint32_t trailerOffset = 0;          // of the 14-byte archive trailer
  std::vector<std::uint32_t> dataOffsets;   // per member
  std::vector<std::uint32_t> entryOffsets;  // per member, in the directory
};

Built build(const Archive& archive);
// build() into a file; returns the bytes written.
std::string writeFile(const std::string& path, const Archive& archive);

// ---- Streams and members -------------------------------------------------

std::uint32_t crc32(const std::string& bytes);
std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);

// Header framing: method (2 stored, 3 compressed), CRC-32 of the result,
// size of the result, CRC-32 of the data part, length of the data part, data.
std::string headerStream(std::uint8_t method, const std::string& dataPart, std::uint32_t origcrc,
                         std::uint32_t origsize);
// Trailer framing: method (0 stored, 1 compressed), data, CRC-32 of the
// result, size of the result.
std::string trailerStream(std::uint8_t method, const std::string& dataPart, std::uint32_t origcrc,
                          std::uint32_t origsize);

// A member whose stream has the header framing; its directory fields are
// taken from the stream's header (compressed size = stream length - 17).
Member memberFromStream(const std::string& name, const std::string& stream);
// Method 2: the data stored in the header framing.
Member storedMember(const std::string& name, const std::string& data);
// Method 3: the data compressed with a real LHA program (-lh5-).
Member compressedMember(const std::string& name, const std::string& data);
// "VkCMP2" member in the trailer framing (compressed size = stream length).
Member trailerMember(const std::string& name, const std::string& data, bool compressed);
// "VkCOMP" member: the data part alone, stored or compressed.
Member unframedMember(const std::string& name, const std::string& data, bool compressed);

// The 4 bytes of a "VkCOMP" entry's DOS time and date as one value.
std::uint32_t dosStamp(int year, int month, int day, int hour, int minute, int second = 0);

// The -lh5- compressed data of bytes, made by the jlha program in a
// temporary folder. Throws std::runtime_error when the program fails or
// does not choose -lh5-.
std::string lh5Compress(const std::string& data);

// Text that compresses well but is not trivial (lines of counting words).
std::string sampleText(std::size_t size, unsigned seed = 1);

}  // namespace archive_fixtures
