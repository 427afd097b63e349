// The layouts of an archive, and every fact that sets one apart: the
// signature in its trailer, the form of its directory entries, the time
// stamps they carry, the framing of its member streams, and whether ccf_open
// prepares it to be rewritten in the written layout on close. The archive
// reads directories through this table and the packer tells an archive at
// the end of a host program by it: a new layout is one more row here (and
// its entry form in the directory reader, if it brings a new one).
//
// The archive at the end of a host file, all offsets absolute in the file:
//   host prefix | member streams | directory |
//   trailer: signature | base (host prefix length) | directory offset |
//   [ CRC trailer: "VkCRCL" | CRC-32 of every byte in front ]
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kSignatureBytes = 6;

// The archive trailer, the last bytes in front of a CRC trailer or the end.
constexpr std::size_t kArchiveTrailerBytes = 14;
constexpr std::size_t kTrailerBaseAt = 6;
constexpr std::size_t kTrailerDirectoryAt = 10;

// The optional whole-file CRC trailer, the last bytes of the file.
constexpr char kCrcTrailerSignature[] = "VkCRCL";
constexpr std::size_t kCrcTrailerBytes = 10;
constexpr std::size_t kCrcTrailerCrcAt = 6;

enum class ArchiveLayout { kNone, kVkCmp4, kVkCmp3, kVkCmp2, kVkComp };

enum class EntryForm {
  // 16-bit name length, the name, then 32-bit fields: local time stamp, [UTC
  // time stamp], attributes, uncompressed size, compressed size, data
  // offset, CRC-32 of the data, [CRC-32 of the stream's data part].
  kNamed,
  // 36 bytes: 12-byte zero-filled name, DOS time, DOS date, 16-bit
  // attributes, uncompressed size, compressed size, data offset, CRC-32 of
  // the data, a reserved byte and the method flag (0 stored).
  kFixedDos,
};

enum class StampForm {
  kLocalAndUtc,  // two 32-bit time stamps
  kLocal,        // a 32-bit local time stamp; the UTC one is derived
  kDosDateTime,  // a DOS date and time, or those 4 bytes as a local time stamp
};

// The framing of the member streams (codec/framing.h).
enum class MemberFraming {
  kHeader,           // the header framing
  kHeaderOrTrailer,  // a first byte of 0 or 1 marks the trailer framing, any other the header framing
  kUnframed,         // the data part alone; the entry gives method, size and CRC-32
};

struct LayoutInfo {
  ArchiveLayout layout;
  const char* signature;  // kSignatureBytes characters
  EntryForm entry;
  std::size_t entryBytes;  // of one entry, besides the name of a kNamed one
  StampForm stamps;
  bool dataCrc;  // entries carry the CRC-32 of the stream's data part
  MemberFraming framing;
  bool convertOnClose;  // ccf_open prepares the rewrite in the written layout
};

// Every layout that is read, in the order their signatures are tried.
inline constexpr LayoutInfo kArchiveLayouts[] = {
    {ArchiveLayout::kVkCmp4, "VkCMP4", EntryForm::kNamed, 34, StampForm::kLocalAndUtc, true, MemberFraming::kHeader,
     false},
    {ArchiveLayout::kVkCmp3, "VkCMP3", EntryForm::kNamed, 30, StampForm::kLocal, true, MemberFraming::kHeader, false},
    {ArchiveLayout::kVkCmp2, "VkCMP2", EntryForm::kNamed, 26, StampForm::kLocal, false, MemberFraming::kHeaderOrTrailer,
     true},
    {ArchiveLayout::kVkComp, "VkCOMP", EntryForm::kFixedDos, 36, StampForm::kDosDateTime, false,
     MemberFraming::kUnframed, true},
};

// The one layout that is written: by the rewrite on close and by the packer.
inline constexpr const LayoutInfo& kWrittenLayout = kArchiveLayouts[0];
static_assert(kWrittenLayout.entry == EntryForm::kNamed && kWrittenLayout.stamps == StampForm::kLocalAndUtc &&
                  kWrittenLayout.dataCrc && kWrittenLayout.framing == MemberFraming::kHeader &&
                  !kWrittenLayout.convertOnClose,
              "the writers write named entries with both time stamps and both CRC-32 values, header-framed");

// The layout whose signature the kSignatureBytes at bytes hold; null for none.
const LayoutInfo* layoutOfSignature(const void* bytes);
// The row of layout; null for ArchiveLayout::kNone.
const LayoutInfo* layoutInfo(ArchiveLayout layout);
