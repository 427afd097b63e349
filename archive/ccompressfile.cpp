#include "archive/ccompressfile.h"
#include "support/littleendian.h"

#include <cstring>
#include <new>

#include "archive/fileio.h"
#include "archive/timestamp.h"
#include "support/errreport.h"

const char* const ccf_statusmessages[ccf_statuscount] = {
    "No error",
    "Already opened",
    "Not opened",
    "Not enough memory",
    "File not found",
    "Close failed",
    "Error creating temporary file",
    "Max files per archive exceeded",
    "Unable to read",
    "Error creating file",
    "Error decompressing",
    "Error compressing",
    "Item not found",
    "Error testing",
};

namespace {

std::uint32_t le32(const unsigned char* bytes) { return readLittleEndian32(bytes); }

// A fixed-size (DOS) directory entry: its name field, then the other fields.
constexpr std::size_t kDosNameBytes = 12;
constexpr std::size_t kDosFieldBytes = 24;

// Reads exactly count bytes at offset.
bool readAt(std::FILE* file, std::uint64_t offset, void* buffer, std::size_t count) {
  return ccf_io::seek(file, offset) && ccf_io::read(file, buffer, count) == count;
}

// Reads the directory from its start up to its end (the archive trailer) and
// refuses any read that would cross that end: a cut entry is damage.
class DirectoryReader {
 public:
  DirectoryReader(std::FILE* file, std::uint64_t start, std::uint64_t end) : file_(file), at_(start), end_(end) {}
  bool more() const { return at_ < end_; }
  bool bytes(void* buffer, std::size_t count) {
    if (count > end_ - at_ || ccf_io::read(file_, buffer, count) != count) return false;
    at_ += count;
    return true;
  }
  bool u32(std::uint32_t& value) {
    unsigned char b[4];
    if (!bytes(b, 4)) return false;
    value = le32(b);
    return true;
  }
  bool u16(std::uint16_t& value) {
    unsigned char b[2];
    if (!bytes(b, 2)) return false;
    value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
  }

 private:
  std::FILE* file_;
  std::uint64_t at_;
  std::uint64_t end_;
};
}  // namespace

// ---- Hook ------------------------------------------------------------------

void CCompressFileHookIntoCCompress::OnBegin() {
  owner->percent = percent;
  owner->lastpercent = lastpercent;
  owner->OnBegin();
}

void CCompressFileHookIntoCCompress::OnProgress() {
  owner->percent = percent;
  owner->lastpercent = lastpercent;
  owner->OnProgress();
}

void CCompressFileHookIntoCCompress::OnEnd() {
  owner->percent = percent;
  owner->lastpercent = lastpercent;
  owner->OnEnd();
}

// ---- Life ------------------------------------------------------------------

CCompressFile::CCompressFile() {
  codec.owner = this;
  codec.reporterrors = 0;  // the archive reports for its codec
}

CCompressFile::~CCompressFile() {
  if (opened) ccf_close();
}

void CCompressFile::OnBegin() {}
void CCompressFile::OnProgress() {}
void CCompressFile::OnEnd() {}

std::uint16_t CCompressFile::ccf_reportstatus(const char* operation, long number) {
  if (reporterrors == 1 && status != 0) {
    const char* message = status > 0 && status < ccf_statuscount ? ccf_statusmessages[status] : "Unknown error";
    err_report(operation, number, message, boxes_);
  }
  return static_cast<std::uint16_t>(status);
}

void CCompressFile::ccf_setreportboxes(const ReportBoxes* boxes) {
  boxes_ = boxes;
  archivepath.boxes = boxes;
  temppath.boxes = boxes;
}

void CCompressFile::ccf_freeentry(int slot) {
  if (slot < 0 || slot >= ccf_maxentries || !entries[slot]) return;
  delete[] entries[slot]->name;
  delete entries[slot];
  entries[slot] = nullptr;
}

void CCompressFile::freeAllEntries() {
  for (int slot = used_ - 1; slot >= 0; --slot) ccf_freeentry(slot);
  used_ = 0;
}

// ---- Open ------------------------------------------------------------------

std::uint16_t CCompressFile::ccf_open(const char* path, int mode) {
  status = ccf_noerror;
  layout_ = ArchiveLayout::kNone;
  if (opened) {
    status = ccf_alreadyopened;
    return report(kOpenReport);
  }
  freeAllEntries();  // every slot is null already while the archive is closed
  source = target = nullptr;
  prepared = hadcrctrailer = 0;
  base = 0;
  directoryOffset_ = 0;
  identity_ = ccf_io::Identity();
  resolved_.clear();

  // A refused path must not leave the archive on the path of an earlier one.
  if (!archivepath.cpa_setpath(path)) {
    archivepath.cpa_setpath("");
    temppath.cpa_setpath("");
    status = ccf_filenotfound;
    return report(kOpenReport);
  }
  temppath.cpa_setpath("");

  if (std::FILE* file = ccf_io::openRead(archivepath.fullpath)) {
    status = ccf_io::identify(file, identity_) ? readArchive(file) : std::uint16_t{ccf_unabletoread};
    ccf_io::close(file);
    if (status != ccf_noerror) {
      freeAllEntries();
      return report(kOpenReport);
    }
    for (CCompressFileEntry* entry : filledSlots())
      if (entry && entry->timelocal != tim_none)
        entry->timeutc = entry->timelocal + static_cast<std::uint32_t>(tim_zonebias);
  } else if (mode == 0) {
    // Missing, unreadable, or not a regular file.
    status = ccf_filenotfound;
    return report(kOpenReport);
  }

  opened = 1;
  const LayoutInfo* layout = layoutInfo(layout_);
  if (layout && layout->convertOnClose) status = ccf_prepareformodify();
  if (status != ccf_noerror) return report(kOpenReport);
  return ccf_noerror;
}

// Finds the trailers at the end of the open file and reads the directory.
std::uint16_t CCompressFile::readArchive(std::FILE* file) {
  std::uint64_t end = 0;
  if (!ccf_io::size(file, end)) return ccf_unabletoread;

  unsigned char tail[kArchiveTrailerBytes];
  if (end > kCrcTrailerBytes) {
    if (!readAt(file, end - kCrcTrailerBytes, tail, kCrcTrailerBytes)) return ccf_unabletoread;
    if (std::memcmp(tail, kCrcTrailerSignature, kSignatureBytes) == 0) {
      hadcrctrailer = 1;
      end -= kCrcTrailerBytes;
    }
  }
  if (end <= kArchiveTrailerBytes) {
    base = static_cast<std::uint32_t>(end);
    directoryOffset_ = base;
    return ccf_noerror;
  }
  if (!readAt(file, end - kArchiveTrailerBytes, tail, kArchiveTrailerBytes)) return ccf_unabletoread;
  const LayoutInfo* layout = layoutOfSignature(tail);
  if (!layout) {
    // No archive: the whole file (up to a CRC trailer) is the host. Files
    // beyond 4 GB cannot hold an archive and keep the count wrapped.
    base = static_cast<std::uint32_t>(end);
    directoryOffset_ = base;
    return ccf_noerror;
  }

  base = le32(tail + kTrailerBaseAt);
  const std::uint64_t directory = le32(tail + kTrailerDirectoryAt);
  const std::uint64_t directoryEnd = end - kArchiveTrailerBytes;
  // The host prefix lies in front of the directory, the directory in front
  // of the trailer.
  if (base > directory || directory > directoryEnd) return ccf_unabletoread;
  layout_ = layout->layout;
  directoryOffset_ = directory;
  if (!ccf_io::seek(file, directory)) return ccf_unabletoread;
  return readDirectory(file, *layout, directory, directoryEnd);
}

// Memory running out while the directory is read leaves the archive not
// opened ("Not opened"); "Not enough memory" belongs to the copy buffer of a
// conversion, which only ccf_prepareformodify and ccf_close take.
constexpr std::uint16_t kNoMemoryForDirectory = ccf_notopened;

std::uint16_t CCompressFile::readDirectory(std::FILE* file, const LayoutInfo& layout, std::uint64_t start,
                                           std::uint64_t end) {
  DirectoryReader in(file, start, end);
  for (int slot = 0; in.more(); ++slot) {
    if (slot == ccf_maxentries) return ccf_maxfilesexceeded;
    CCompressFileEntry* entry = new (std::nothrow) CCompressFileEntry;
    if (!entry) return kNoMemoryForDirectory;
    entries[slot] = entry;
    used_ = slot + 1;

    if (layout.entry == EntryForm::kFixedDos) {
      entry->name = new (std::nothrow) char[kDosNameBytes + 1];
      if (!entry->name) return kNoMemoryForDirectory;
      entry->name[kDosNameBytes] = '\0';
      unsigned char f[kDosFieldBytes];
      if (!in.bytes(entry->name, kDosNameBytes) || !in.bytes(f, sizeof f)) return ccf_unabletoread;
      const std::uint32_t stamp = le32(f);  // DOS time, then DOS date
      entry->timelocal =
          tim_dostoseconds(static_cast<std::uint16_t>(stamp >> 16), static_cast<std::uint16_t>(stamp & 0xFFFF));
      if (entry->timelocal == tim_none) entry->timelocal = stamp;
      entry->attributes = static_cast<std::uint32_t>(
          static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(f[4] | f[5] << 8))));
      entry->origsize = le32(f + 6);
      entry->compsize = le32(f + 10);
      entry->dataoffset = le32(f + 14);
      entry->origcrc = le32(f + 18);
      // f[22] is reserved. The stream is the data part alone (unframed).
      entry->legacy = 1;
      entry->legacymethod = f[23] != 0 ? 1 : 0;
      entry->timeutc = tim_none;
      entry->compcrc = 0;
      continue;
    }

    std::uint16_t length = 0;
    if (!in.u16(length)) return ccf_unabletoread;
    if (length & 0x8000) return ccf_unabletoread;  // a negative name length
    entry->name = new (std::nothrow) char[length + 1u];
    if (!entry->name) return kNoMemoryForDirectory;
    entry->name[length] = '\0';
    if (!in.bytes(entry->name, length) || !in.u32(entry->timelocal)) return ccf_unabletoread;
    entry->timeutc = tim_none;
    if (layout.stamps == StampForm::kLocalAndUtc && !in.u32(entry->timeutc)) return ccf_unabletoread;
    if (!in.u32(entry->attributes) || !in.u32(entry->origsize) || !in.u32(entry->compsize) ||
        !in.u32(entry->dataoffset) || !in.u32(entry->origcrc))
      return ccf_unabletoread;
    entry->compcrc = 0;
    if (layout.dataCrc && !in.u32(entry->compcrc)) return ccf_unabletoread;
    entry->legacy = 0;
    entry->legacymethod = 0;
  }
  return ccf_noerror;
}

// ---- Close -----------------------------------------------------------------

std::uint16_t CCompressFile::ccf_close() {
  status = ccf_noerror;
  if (!opened) {
    status = ccf_notopened;
    return report(kCloseReport);
  }
  unsigned char* buffer = new (std::nothrow) unsigned char[kCopyBufferSize];
  if (!buffer) {
    status = ccf_notenoughmemory;
  } else if (!prepared) {
    OnBegin();
    percent = 100;
    OnProgress();
    OnEnd();
  } else {
    status = rewrite(buffer);
  }
  delete[] buffer;
  freeAllEntries();
  opened = 0;
  if (status != ccf_noerror) return report(kCloseReport);
  return ccf_noerror;
}
