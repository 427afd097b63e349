// Rewriting an archive: at ccf_close a new file without a name beside it
// (where the file system cannot, a named temporary file) gets the host
// prefix, every member's stream with a 17-byte header, a directory in the
// written layout and the trailers; whole and flushed to the disk it takes a
// temporary name, and is swapped in by an exchange of the two names, or
// where the file system cannot, by a rename over the archive's name while a
// second link keeps the old file. At every moment the archive's name holds
// the old archive or the new one, whole. Only the file that ccf_open read is
// ever replaced. Nothing is written before ccf_close: the conversion takes
// no room while a disk job runs, and gives itself up when there is none.
#include <cerrno>
#include <cstring>
#include <new>

#include "archive/ccompressfile.h"
#include "archive/fileio.h"
#include "archive/layouts.h"
#include "codec/framing.h"
#include "support/crc.h"
#include "support/errreport.h"
#include "support/hooks.h"
#include "support/leftovers.h"
#include "support/littleendian.h"

namespace {
constexpr std::uint64_t kLargestOffset = 0xFFFFFFFFu;

void putLe32(unsigned char* out, std::uint32_t value) { writeLittleEndian32(out, value); }

bool writeLe32(std::FILE* file, std::uint32_t value) {
  unsigned char bytes[4];
  putLe32(bytes, value);
  return ccf_io::write(file, bytes, 4);
}

bool readAt(std::FILE* file, std::uint64_t offset, void* buffer, std::size_t count) {
  return ccf_io::seek(file, offset) && ccf_io::read(file, buffer, count) == count;
}

// Whether the file at path ends in an archive of a layout that is never
// converted: what a conversion would have made of it.
bool holdsConvertedArchive(const char* path) {
  std::FILE* file = ccf_io::openRead(path);
  if (!file) return false;
  std::uint64_t end = 0;
  unsigned char tail[kArchiveTrailerBytes];
  bool converted = false;
  if (ccf_io::size(file, end) && end > kArchiveTrailerBytes + kCrcTrailerBytes &&
      readAt(file, end - kCrcTrailerBytes, tail, kCrcTrailerBytes)) {
    if (std::memcmp(tail, kCrcTrailerSignature, kSignatureBytes) == 0) end -= kCrcTrailerBytes;
    if (readAt(file, end - kArchiveTrailerBytes, tail, kArchiveTrailerBytes)) {
      const LayoutInfo* layout = layoutOfSignature(tail);
      converted = layout && !layout->convertOnClose;
    }
  }
  ccf_io::close(file);
  return converted;
}
}  // namespace

// Another copy of the program (two started together, or an earlier job of
// this one) has converted the archive since ccf_open read it: the file at
// the archive's name is already what this conversion would make, so it is
// given up without a failure, and only noted in the log.
bool CCompressFile::convertedMeanwhile(const ReportPlace& place) {
  std::string now;
  // The running program reads through the kernel's link to its own file,
  // which leads nowhere once that file was replaced: the archive stood where
  // the rewrite found it, or where the program was started from.
  if (!ccf_io::resolve(archivepath.fullpath, now)) {
    const bool link = std::strncmp(archivepath.fullpath, "/proc/", 6) == 0;
    now = link && resolved_.compare(0, 6, "/proc/") != 0 ? resolved_ : link ? supportModulePath() : std::string();
  }
  if (now.empty()) return false;
  if (!holdsConvertedArchive(now.c_str())) return false;
  if (reporterrors) err_note(place.operation, place.number, "Conversion given up: the archive was converted meanwhile");
  return true;
}

// Checks what would make the rewrite fail for certain, and takes nothing:
// the path must still hold the file read, its owner and group must be kept,
// and a file must be possible beside it under a free name.
std::uint16_t CCompressFile::ccf_prepareformodify() {
  status = ccf_noerror;
  if (!opened) {
    status = ccf_notopened;
    return report(kPrepareReport);
  }
  if (prepared) return ccf_noerror;

  // The host comes from the file whose directory ccf_open read, and the
  // temporary file goes beside the file itself when the path is a link.
  source = ccf_io::openRead(archivepath.fullpath);
  resolved_ = archivepath.fullpath;
  bool same = source ? sameFileAsOpened(source) && ccf_io::resolve(archivepath.fullpath, resolved_) : !identity_.exists;
  if (same && source) {
    ccf_io::Identity atPath;
    same = ccf_io::identify(resolved_.c_str(), atPath) && atPath == identity_;
  }
  ccf_io::close(source);
  if (same && identity_.exists && !ccf_io::mayKeepOwner(identity_)) {
    // Made by this user, the converted file would be this user's: its owner
    // could no longer change it, or its group would lose its access.
    if (reporterrors)
      err_note(kPrepareReport.operation, kPrepareReport.number,
               "Conversion given up: the archive's owner and group cannot be kept");
    return ccf_noerror;
  }
  // No free name: it fails (reported by the path).
  const bool possible =
      same && temppath.cpa_setpath(resolved_.c_str()) && temppath.cpa_gettempname() && probeTemporary();
  if (possible) {
    prepared = 1;
  } else if (same || !convertedMeanwhile(kPrepareReport)) {
    status = ccf_errorcreatingtemp;
  }
  if (status != ccf_noerror) return report(kPrepareReport);
  return ccf_noerror;
}

namespace {
// The file system (or the user's quota on it) has no room left.
bool noRoom(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// The file system makes no unnamed files (FAT, or an old kernel).
bool noUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS; }
}  // namespace

// Whether a temporary file can be made beside the archive: an unnamed one is
// made and closed (it vanishes), a named one made and removed again.
bool CCompressFile::probeTemporary() {
  std::FILE* probe = ccf_io::createUnnamed(resolved_.c_str());
  if (probe) return ccf_io::close(probe);
  if (!noUnnamedFiles(errno) || !(probe = ccf_io::createExclusive(temppath.fullpath))) return false;
  leftovers_add(temppath.fullpath);
  const bool closed = ccf_io::close(probe);
  const bool removed = ccf_io::remove(temppath.fullpath);
  if (removed) leftovers_drop(temppath.fullpath);
  return closed && removed;
}

// The file the rewrite writes: unnamed where the file system can (a stop or
// a crash leaves nothing behind), else a named one, which an early end of
// the program removes (support/leftovers.h).
bool CCompressFile::createTemporary() {
  named_ = false;
  target = ccf_io::createUnnamed(resolved_.c_str());
  if (target || !noUnnamedFiles(errno)) return target != nullptr;
  target = ccf_io::createExclusive(temppath.fullpath);
  if (!target && errno == EEXIST && temppath.cpa_gettempname()) target = ccf_io::createExclusive(temppath.fullpath);
  if (!target) return false;
  named_ = true;
  leftovers_add(temppath.fullpath);
  return true;
}

// The whole unnamed file takes the temporary name (another one when that
// was taken meanwhile).
bool CCompressFile::linkTemporary() {
  bool linked = ccf_io::linkIn(target, temppath.fullpath);
  if (!linked && errno == EEXIST && temppath.cpa_gettempname()) linked = ccf_io::linkIn(target, temppath.fullpath);
  if (!linked) return false;
  named_ = true;
  leftovers_add(temppath.fullpath);
  return true;
}

// The host prefix, all base bytes of it, from the start of the archive file.
// Without a source (a new archive) base is 0.
bool CCompressFile::copyHost(unsigned char* buffer) {
  if (!(source ? ccf_io::seek(source, 0) : base == 0)) return false;
  for (std::uint64_t copied = 0; copied < base;) {
    const std::size_t block =
        static_cast<std::size_t>(base - copied < kCopyBufferSize ? base - copied : kCopyBufferSize);
    if (ccf_io::read(source, buffer, block) != block || !ccf_io::write(target, buffer, block)) return false;
    copied += block;
  }
  return true;
}

bool CCompressFile::sameFileAsOpened(std::FILE* file) {
  ccf_io::Identity now;
  return ccf_io::identify(file, now) && now == identity_;
}

// The host prefix must reach the first stream and the directory: the bytes
// between would belong to nothing and be lost by the rewrite.
bool CCompressFile::baseReachesContent() {
  std::uint64_t first = directoryOffset_;
  for (const CCompressFileEntry* entry : filledSlots())
    if (entry && entry->dataoffset < first) first = entry->dataoffset;
  return base >= first;
}

// What ccf_close does with a prepared archive: the host prefix, the members
// and the directory are written to a new file, which then takes the
// archive's name. Any failure before the swap leaves the archive file
// untouched and takes the new file away; one for want of room is no
// failure, only noted: the conversion is optional. Nothing is replaced
// unless the archive's path still holds the very file ccf_open read,
// unchanged.
std::uint16_t CCompressFile::rewrite(unsigned char* buffer) {
  int failure = 0;  // the system's error number of the first step that failed
  const auto step = [&failure](const auto& body) {
    errno = 0;
    const bool ok = body();
    if (!ok && failure == 0) failure = errno;
    return ok;
  };
  source = ccf_io::openRead(resolved_.c_str());
  sourceRead_ = source != nullptr;
  bool ok = source ? sameFileAsOpened(source) : !identity_.exists;
  ok = ok && baseReachesContent();
  bool anyEntry = false;
  for (const CCompressFileEntry* entry : filledSlots()) anyEntry = anyEntry || entry;
  if (anyEntry && !source) ok = false;  // the members' streams are gone
  ok = ok && step([&] { return createTemporary(); });
  ok = ok && (!source || ccf_io::size(source, sourceSize_));
  ok = ok && step([&] { return copyHost(buffer); });

  if (ok) {
    total_ = 0;
    for (const CCompressFileEntry* entry : filledSlots())
      if (entry) total_ += entry->compsize;
    done_ = 0;
    percent = lastpercent = 0;
    std::snprintf(progresstext, sizeof progresstext, "Updating Archive...");
    OnBegin();
    ok = step([&] { return rewriteMembers(buffer) && writeDirectory(); });
  }
  // It stays the owner's, with the attributes the archive had, and reaches
  // the disk whole before it takes any name.
  if (ok && source) ok = step([&] { return ccf_io::keepOwnerAndAttributes(source, target, identity_); });
  if (ok && hadcrctrailer) ok = step([&] { return appendCrcTrailer(buffer); });
  if (ok) ok = step([&] { return ccf_io::sync(target); });
  if (ok && !named_) ok = step([&] { return linkTemporary(); });
  ok = step([&] { return closeFiles(); }) && ok;
  // Made readable and writable by its owner only, it takes the archive's
  // permissions last, so that a read-only archive can still be written.
  if (ok)
    ok = ccf_io::setPermissions(temppath.fullpath,
                                identity_.exists ? identity_.permissions : ccf_io::defaultPermissions());
  if (!ok) {
    discardTemporary();
    if (noRoom(failure)) {
      if (reporterrors)
        err_note(kCloseReport.operation, kCloseReport.number, "Conversion given up: no space left on device");
      return ccf_noerror;
    }
    return convertedMeanwhile(kCloseReport) ? ccf_noerror : ccf_closefailed;
  }
  OnEnd();
  return swapIn() || convertedMeanwhile(kCloseReport) ? ccf_noerror : ccf_closefailed;
}

// The named temporary file goes (an unnamed one went when it was closed).
void CCompressFile::discardTemporary() {
  if (!named_) return;
  ccf_io::remove(temppath.fullpath);
  leftovers_drop(temppath.fullpath);
  named_ = false;
}

bool CCompressFile::closeFiles() {
  ccf_io::close(source);
  return ccf_io::close(target);
}

bool CCompressFile::rewriteMembers(unsigned char* buffer) {
  for (CCompressFileEntry* entry : filledSlots())
    if (entry && !rewriteEntry(*entry, buffer)) return false;
  return true;
}

bool CCompressFile::rewriteEntry(CCompressFileEntry& entry, unsigned char* buffer) {
  std::uint64_t newOffset = 0;
  if (!ccf_io::tell(target, newOffset) || newOffset > kLargestOffset) return false;
  if (entry.dataoffset >= sourceSize_) return false;

  std::uint64_t from = entry.dataoffset;  // where the copied bytes start
  std::uint8_t method = 0;
  bool addHeader = true;
  if (entry.legacy) {
    method = entry.legacymethod == 0 ? framing::kStored : framing::kCompressed;
  } else {
    unsigned char first = 0;
    if (!ccf_io::seek(source, entry.dataoffset) || ccf_io::read(source, &first, 1) != 1) return false;
    if (first == framing::kStoredTrailer) {
      method = framing::kStored;
      from += framing::kTrailerDataAt;
    } else if (first == framing::kCompressedTrailer) {
      if (entry.compsize < framing::kTrailerFramingBytes) return false;  // shorter than its own framing
      entry.compsize -= framing::kTrailerFramingBytes;
      method = framing::kCompressed;
      from += framing::kTrailerDataAt;
    } else {
      addHeader = false;  // already the header framing: copied unchanged
    }
  }
  if (method == framing::kStored) entry.compsize = entry.origsize;

  const std::uint64_t count = addHeader ? entry.compsize : std::uint64_t{entry.compsize} + framing::kHeaderBytes;
  if (count > sourceSize_ - from) return false;  // the stream runs past the file
  if (!entry.legacy && addHeader && !trailerAgrees(entry, from + count)) return false;
  if (!ccf_io::seek(source, from)) return false;

  if (!addHeader) {
    if (!copyBlocks(count, buffer, nullptr)) return false;
  } else {
    unsigned char header[framing::kHeaderBytes];
    header[framing::kMethodAt] = method;
    putLe32(header + framing::kResultCrcAt, entry.origcrc);
    putLe32(header + framing::kResultSizeAt, entry.origsize);
    putLe32(header + framing::kDataCrcAt, entry.compcrc);  // placeholder until the copy is done
    putLe32(header + framing::kDataLengthAt, entry.compsize);
    if (!ccf_io::write(target, header, sizeof header)) return false;
    done_ += 1;
    std::uint32_t crc = 0;
    crc_begin(crc);
    if (!copyBlocks(count, buffer, &crc)) return false;
    crc_end(crc);
    entry.compcrc = crc;
    if (!ccf_io::seek(target, newOffset + framing::kDataCrcAt) || !writeLe32(target, crc) || !ccf_io::seekEnd(target))
      return false;
  }
  entry.dataoffset = static_cast<std::uint32_t>(newOffset);
  return true;
}

// A stream in the trailer framing carries its own size and CRC-32 of the
// result behind the data part; extraction takes them from there, the new
// header from the directory. Only when both say the same does the member
// extract to the same bytes after the rewrite as before it.
bool CCompressFile::trailerAgrees(const CCompressFileEntry& entry, std::uint64_t trailerAt) {
  unsigned char trailer[framing::kTrailerBytes];
  if (trailerAt > sourceSize_ || sourceSize_ - trailerAt < sizeof trailer) return false;
  if (!ccf_io::seek(source, trailerAt) || ccf_io::read(source, trailer, sizeof trailer) != sizeof trailer) return false;
  return readLittleEndian32(trailer + framing::kTrailerResultCrcAt) == entry.origcrc &&
         readLittleEndian32(trailer + framing::kTrailerResultSizeAt) == entry.origsize;
}

bool CCompressFile::copyBlocks(std::uint64_t count, unsigned char* buffer, std::uint32_t* crc) {
  while (count > 0) {
    // Full blocks while more than one block is left, then the remainder
    // (1 to 16,384 bytes), which makes no progress call.
    const bool full = count > kCopyBufferSize;
    const std::size_t block = full ? kCopyBufferSize : static_cast<std::size_t>(count);
    if (ccf_io::read(source, buffer, block) != block || !ccf_io::write(target, buffer, block)) return false;
    if (crc) crc_update(buffer, static_cast<std::uint32_t>(block), *crc);
    count -= block;
    if (full) {
      progressAfterBlock();
    } else {
      done_ += static_cast<double>(block);
    }
  }
  return true;
}

void CCompressFile::progressAfterBlock() {
  done_ += kCopyBufferSize;
  // Nothing to measure against when every member was empty: count as done.
  // Headers copied unchanged and stored members whose directory size is
  // below their stream count more than total: never past 100.
  const double share = total_ > 0 ? done_ * 100.0 / total_ : 100.0;
  percent = static_cast<std::int32_t>(share < 100.0 ? share : 100.0);
  if (percent != lastpercent) {
    OnProgress();
    lastpercent = percent;
  }
}

bool CCompressFile::writeDirectory() {
  std::uint64_t directoryOffset = 0;
  if (!ccf_io::tell(target, directoryOffset) || directoryOffset > kLargestOffset) return false;
  bool any = false;
  for (const CCompressFileEntry* entry : filledSlots()) {
    if (!entry) continue;
    any = true;
    const std::size_t length = std::strlen(entry->name);
    const unsigned char size[2] = {static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8)};
    if (!ccf_io::write(target, size, 2) || !ccf_io::write(target, entry->name, length)) return false;
    unsigned char fields[kWrittenLayout.entryBytes - 2];  // behind the 16-bit name length
    static_assert(sizeof fields == 8 * 4, "eight 32-bit fields follow the name");
    const std::uint32_t values[8] = {entry->timelocal, entry->timeutc,    entry->attributes, entry->origsize,
                                     entry->compsize,  entry->dataoffset, entry->origcrc,    entry->compcrc};
    for (int i = 0; i < 8; ++i) putLe32(fields + 4 * i, values[i]);
    if (!ccf_io::write(target, fields, sizeof fields)) return false;
  }
  if (!any) return true;  // an archive without members has no trailer
  unsigned char trailer[kArchiveTrailerBytes];
  std::memcpy(trailer, kWrittenLayout.signature, kSignatureBytes);
  putLe32(trailer + kTrailerBaseAt, base);
  putLe32(trailer + kTrailerDirectoryAt, static_cast<std::uint32_t>(directoryOffset));
  return ccf_io::write(target, trailer, sizeof trailer);
}

// The whole-file CRC trailer over the new file, read back from it. A file
// that cannot be read back only loses the trailer; a trailer that cannot be
// written whole fails the rewrite, since half a trailer would hide the archive.
bool CCompressFile::appendCrcTrailer(unsigned char* buffer) {
  std::uint64_t length = 0;  // where the written bytes end (the stream's buffer written out)
  bool readable = ccf_io::seekEnd(target) && ccf_io::tell(target, length) && ccf_io::seek(target, 0);
  std::uint32_t crc = 0;
  crc_begin(crc);
  for (std::uint64_t done = 0; readable && done < length;) {
    const std::size_t block =
        static_cast<std::size_t>(length - done < kCopyBufferSize ? length - done : kCopyBufferSize);
    readable = ccf_io::read(target, buffer, block) == block;
    if (readable) crc_update(buffer, static_cast<std::uint32_t>(block), crc);
    done += block;
  }
  crc_end(crc);
  if (!ccf_io::seekEnd(target)) return false;
  if (!readable) return true;
  unsigned char trailer[kCrcTrailerBytes];
  std::memcpy(trailer, kCrcTrailerSignature, kSignatureBytes);
  putLe32(trailer + kCrcTrailerCrcAt, crc);
  return ccf_io::write(target, trailer, sizeof trailer);
}

// Swaps the finished temporary file in. Where the file system can, the two
// names exchange their files in one step; otherwise a second link keeps the
// old file while a rename puts the new one over the archive's name. Either
// way, what left the archive's name must be the file ccf_open read: another
// file found there gets its name back and the swap fails.
bool CCompressFile::swapIn() {
  const char* archive = resolved_.c_str();
  if (!sourceRead_) {
    // A new archive: the temporary file takes the name, never over a file.
    const bool moved = ccf_io::renameNoReplace(temppath.fullpath, archive);
    if (moved) {
      leftovers_drop(temppath.fullpath);
      named_ = false;
    }
    discardTemporary();
    ccf_io::syncFolder(archive);
    return moved;
  }
  switch (ccf_io::exchange(temppath.fullpath, archive)) {
    case ccf_io::Exchange::kUnsupported: return swapByRenames();
    case ccf_io::Exchange::kFailed: discardTemporary(); return false;
    case ccf_io::Exchange::kDone: break;
  }
  ccf_io::Identity displaced;
  if (!ccf_io::identify(temppath.fullpath, displaced) || displaced != identity_) {
    if (ccf_io::exchange(temppath.fullpath, archive) == ccf_io::Exchange::kDone) discardTemporary();
    ccf_io::syncFolder(archive);
    return false;
  }
  ccf_io::syncFolder(archive);
  discardTemporary();  // now the old archive
  return true;
}

// The old file gets a second name, the new one is renamed over the
// archive's name in one step, and the old file's second name goes once it
// proves to be the file that was read. A kill at any point leaves the old
// archive or the new one under the archive's name.
bool CCompressFile::swapByRenames() {
  const char* archive = resolved_.c_str();
  CPath backup;
  backup.cpa_setpath(archive);
  if (!backup.cpa_gettempname()) {
    discardTemporary();
    return false;
  }
  switch (ccf_io::link(archive, backup.fullpath)) {
    case ccf_io::Exchange::kUnsupported: return replaceWithoutLinks(backup);
    case ccf_io::Exchange::kFailed: discardTemporary(); return false;
    case ccf_io::Exchange::kDone: break;
  }
  if (!ccf_io::renameOver(temppath.fullpath, archive)) {
    ccf_io::remove(backup.fullpath);
    discardTemporary();
    return false;
  }
  leftovers_drop(temppath.fullpath);
  named_ = false;
  ccf_io::Identity replaced;
  if (!ccf_io::identify(backup.fullpath, replaced) || replaced != identity_) {
    // Another file stood at the name: it gets it back.
    ccf_io::renameOver(backup.fullpath, archive);
    ccf_io::syncFolder(archive);
    return false;
  }
  ccf_io::syncFolder(archive);
  ccf_io::remove(backup.fullpath);
  return true;
}

// A file system without hard links (FAT): the rename over the archive's name
// is the only step, taken while that name holds the file that was read.
bool CCompressFile::replaceWithoutLinks(const CPath& backup) {
  const char* archive = resolved_.c_str();
  ccf_io::Identity now;
  if (!ccf_io::identify(archive, now) || now != identity_) {
    discardTemporary();
    return false;
  }
  if (ccf_io::renameOver(temppath.fullpath, archive)) {
    leftovers_drop(temppath.fullpath);
    named_ = false;
    ccf_io::syncFolder(archive);
    return true;
  }
#ifdef _WIN32
  // A running program's file may be renamed but not replaced there: the old
  // file steps aside to the backup name first, by renames that never
  // replace a file.
  if (ccf_io::renameNoReplace(archive, backup.fullpath)) {
    ccf_io::Identity moved;
    const bool ours = ccf_io::identify(backup.fullpath, moved) && moved == identity_;
    if (!ours || !ccf_io::renameNoReplace(temppath.fullpath, archive)) {
      if (ccf_io::renameNoReplace(backup.fullpath, archive)) discardTemporary();
      ccf_io::syncFolder(archive);
      return false;
    }
    named_ = false;
    ccf_io::syncFolder(archive);
    ccf_io::remove(backup.fullpath);
    return true;
  }
#else
  (void)backup;
#endif
  discardTemporary();
  return false;
}
