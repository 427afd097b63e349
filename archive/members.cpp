// Members by ordinal (name, description line) and by name (extraction).
#include <cstring>

#include "archive/ccompressfile.h"
#include "archive/fileio.h"
#include "archive/timestamp.h"
#include "codec/framing.h"

namespace {
constexpr std::uint64_t kLargestStream = 0x7FFFFFFF;  // the codec takes a signed 32-bit length

// "Extracting '%s'..." must fit progresstext with its terminator: a longer
// name keeps its start and its end around "...".
constexpr std::size_t kLongestShownName = 255 - (sizeof "Extracting ''..." - 1);  // 239

// The saving in percent as the description line shows it: 32-bit signed
// arithmetic, wrapping as the format's writers computed it.
int savingPercent(std::uint32_t compsize, std::uint32_t origsize) {
  if (origsize == 0) return 0;
  const std::int32_t product = static_cast<std::int32_t>(compsize * 100u);
  const std::int32_t divisor = static_cast<std::int32_t>(origsize);
  // Divided in 64 bits: the one 32-bit case that traps (INT_MIN / -1) wraps.
  const auto q = static_cast<std::uint32_t>(static_cast<std::int64_t>(product) / divisor);
  const auto saving = static_cast<std::int16_t>(static_cast<std::uint16_t>(100u - q));
  return saving < 0 ? 0 : saving > 99 ? 99 : saving;
}
}  // namespace

CCompressFileEntry* CCompressFile::entryAt(std::int32_t ordinal) {
  if (ordinal < 1) return nullptr;
  std::int32_t count = 0;
  for (CCompressFileEntry* entry : filledSlots())
    if (entry && ++count == ordinal) return entry;
  return nullptr;
}

std::uint16_t CCompressFile::ccf_getfilename(std::int32_t ordinal, char* buffer, std::size_t size) {
  status = ccf_noerror;
  if (buffer && size > 0) buffer[0] = '\0';
  if (!opened) {
    status = ccf_notopened;
  } else if (const CCompressFileEntry* entry = entryAt(ordinal)) {
    const std::size_t length = std::strlen(entry->name);
    if (!buffer || length >= size)
      status = ccf_notenoughmemory;  // the caller's buffer cannot hold the name
    else
      std::memcpy(buffer, entry->name, length + 1);
  } else {
    status = ccf_itemnotfound;
  }
  if (status != ccf_noerror) return report(kGetFileNameReport);
  return ccf_noerror;
}

std::uint16_t CCompressFile::ccf_getfileinfo(std::int32_t ordinal, char* buffer, std::size_t size) {
  status = ccf_noerror;
  if (buffer && size > 0) buffer[0] = '\0';
  if (!opened) {
    status = ccf_notopened;
  } else if (const CCompressFileEntry* entry = entryAt(ordinal)) {
    const std::uint32_t t =
        entry->timeutc != tim_none ? entry->timeutc - static_cast<std::uint32_t>(tim_zonebias) : entry->timelocal;
    const tim_calendar c = tim_secondstocalendar(t);
    if (buffer && size > 0)
      std::snprintf(buffer, size, "%9ld %9ld (%2d%%) %08lx %02u-%02u-%04u %02u:%02u %s",
                    static_cast<long>(static_cast<std::int32_t>(entry->origsize)),
                    static_cast<long>(static_cast<std::int32_t>(entry->compsize)),
                    savingPercent(entry->compsize, entry->origsize), static_cast<unsigned long>(entry->origcrc),
                    static_cast<unsigned>(c.month), static_cast<unsigned>(c.day), static_cast<unsigned>(c.year),
                    static_cast<unsigned>(c.hour), static_cast<unsigned>(c.minute), entry->name);
  } else {
    status = ccf_itemnotfound;
  }
  if (status != ccf_noerror) return report(kGetFileInfoReport);
  return ccf_noerror;
}

std::int16_t CCompressFile::ccf_comparename(const char* first, const char* second, std::uint16_t flags) {
  if (!first || !second) return !first && !second ? 0 : !first ? -1 : 1;
  int n = flags & 1023;
  if (n == 0) n = 1024;
  const bool fold = (flags & ccf_ignorecase) != 0;
  for (int i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(first[i]);
    int y = static_cast<unsigned char>(second[i]);
    if (fold) {
      if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
      if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    }
    if (x == 0 || y == 0) return x == 0 && y == 0 ? 0 : x == 0 ? -1 : 1;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

void CCompressFile::setExtractingText(const char* name) {
  // The file name part: behind the last separator, split as CPath splits.
  // Done here rather than through a CPath so that a name too long for a path
  // still shows and raises no "Path is too large." box during extraction.
  const char* shown = name ? name : "";
  for (const char* p = shown; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') shown = p + 1;
  const std::size_t length = std::strlen(shown);
  if (length <= kLongestShownName) {
    std::snprintf(progresstext, sizeof progresstext, "Extracting '%s'...", shown);
  } else {
    const int head = static_cast<int>((kLongestShownName - 3) / 2);
    const int tail = static_cast<int>(kLongestShownName - 3 - head);
    std::snprintf(progresstext, sizeof progresstext, "Extracting '%.*s...%s'...", head, shown, shown + length - tail);
  }
}

// The length of the member's stream as the codec is to read it, checked to lie
// inside the file. The file is left at the start of the stream.
bool CCompressFile::streamLength(std::FILE* file, const CCompressFileEntry& entry, std::uint64_t& length) {
  std::uint64_t fileSize = 0;
  if (!ccf_io::size(file, fileSize) || entry.dataoffset >= fileSize) return false;
  if (entry.legacy) {
    // The data part alone: as long as the result when stored.
    length = entry.legacymethod == 0 ? entry.origsize : entry.compsize;
  } else {
    length = std::uint64_t{entry.compsize} + framing::kHeaderBytes;
    const LayoutInfo* layout = layoutInfo(layout_);
    if (layout && layout->framing == MemberFraming::kHeaderOrTrailer) {
      // The stream may have the trailer framing: method byte, data part and
      // 8 bytes; method 1 counts all of it in compsize, method 0 stores the
      // data at its full size.
      unsigned char method = 0;
      if (!ccf_io::seek(file, entry.dataoffset) || ccf_io::read(file, &method, 1) != 1) return false;
      const bool trailer = method == framing::kStoredTrailer || method == framing::kCompressedTrailer;
      if (method == framing::kStoredTrailer) length = std::uint64_t{entry.origsize} + framing::kTrailerFramingBytes;
      if (method == framing::kCompressedTrailer) length = entry.compsize;
      if (trailer && length < framing::kTrailerFramingBytes) return false;
    }
  }
  if (length > kLargestStream || length > fileSize - entry.dataoffset) return false;
  return ccf_io::seek(file, entry.dataoffset);
}

std::uint16_t CCompressFile::ccf_extractfiletomemory(const char* name, void* buffer, std::uint32_t capacity) {
  status = ccf_noerror;
  CCompressFileEntry* found = nullptr;
  if (!opened) {
    status = ccf_notopened;
  } else {
    for (CCompressFileEntry* entry : filledSlots())
      if (entry && ccf_comparename(entry->name, name, ccf_ignorecase) == 0) {
        found = entry;
        break;
      }
    if (!found) status = ccf_filenotfound;
  }
  if (found) {
    std::FILE* file = ccf_io::openRead(archivepath.fullpath);
    std::uint64_t length = 0;
    if (!file || !streamLength(file, *found, length)) {
      // Missing, unreadable, or the stream does not lie inside the file.
      status = ccf_unabletoread;
    } else {
      setExtractingText(name);
      if (found->legacy) codec.ccm_setpreset(found->legacymethod, found->origsize, found->origcrc);
      codec.ccm_decompressfile(file, buffer, -1, static_cast<std::int32_t>(length), 0, capacity);
      if (found->legacy) codec.ccm_clearpreset();
      if (codec.status != ccm_noerror) status = ccf_errordecompressing;
    }
    ccf_io::close(file);
  }
  if (status != ccf_noerror) return report(kExtractReport);
  return ccf_noerror;
}
