// CCompressFile: an archive of named, compressed members appended to any
// host file, found from the end of that file:
//
//   host prefix | member streams | directory | "VkCMP4" base dirOffset
//   [ "VkCRCL" CRC-32 of everything in front ]
//
// ccf_open reads the directory into memory and closes the file again; every
// later operation opens what it needs and closes it before it returns.
// Directories of the older layouts are read too, and some of them are
// rewritten in the current layout on close (archive/layouts.h).
// Operations return a 16-bit status, 0 for success, that indexes
// ccf_statusmessages; failures go to err_report while reporterrors is 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/cpath.h"
#include "archive/fileio.h"
#include "archive/layouts.h"
#include "codec/ccompress.h"
#include "support/report_place.h"

class CCompressFile;

// Status codes of the archive.
enum : std::uint16_t {
  ccf_noerror = 0,
  ccf_alreadyopened = 1,
  ccf_notopened = 2,
  ccf_notenoughmemory = 3,
  ccf_filenotfound = 4,
  ccf_closefailed = 5,
  ccf_errorcreatingtemp = 6,
  ccf_maxfilesexceeded = 7,
  ccf_unabletoread = 8,
  ccf_errorcreatingfile = 9,
  ccf_errordecompressing = 10,
  ccf_errorcompressing = 11,
  ccf_itemnotfound = 12,
  ccf_errortesting = 13,
};
constexpr int ccf_statuscount = 14;
extern const char* const ccf_statusmessages[ccf_statuscount];

constexpr int ccf_maxentries = 32767;
// ccf_comparename flags: the low 10 bits are the most characters compared
// (0 = 1,024); this bit compares without regard to case.
constexpr std::uint16_t ccf_ignorecase = 16384;

// The codec embedded in an archive: passes its notifications on to the
// archive's operations of the same names, with the codec's percentages.
class CCompressFileHookIntoCCompress : public CCompress {
 public:
  CCompressFile* owner = nullptr;
  void OnBegin() override;
  void OnProgress() override;
  void OnEnd() override;
};

// One member of an open archive.
struct CCompressFileEntry {
  char* name = nullptr;  // owned, zero-terminated
  std::uint32_t timelocal = 0xFFFFFFFFu;
  std::uint32_t timeutc = 0xFFFFFFFFu;
  std::uint32_t attributes = 0;
  std::uint32_t origsize = 0;
  std::uint32_t compsize = 0;  // length of the stream's data part
  std::uint32_t dataoffset = 0;
  std::uint32_t origcrc = 0;
  std::uint32_t compcrc = 0;
  std::uint8_t legacy = 0;        // "VkCOMP" stream without framing
  std::uint8_t legacymethod = 0;  // for legacy: 0 stored, 1 compressed
};

class CCompressFile {
 public:
  CCompressFile();
  virtual ~CCompressFile();
  CCompressFile(const CCompressFile&) = delete;
  CCompressFile& operator=(const CCompressFile&) = delete;

  // Progress of extraction and rewriting for a derived class: percent,
  // lastpercent and progresstext tell what runs. They do nothing here.
  virtual void OnBegin();
  virtual void OnProgress();
  virtual void OnEnd();

  // Opens the archive at the end of the file at path. Mode 0 demands an
  // existing file; any other mode opens a missing or unreadable file as a new
  // archive without members. An older directory layout that is rewritten on
  // close prepares the rewrite here.
  std::uint16_t ccf_open(const char* path, int mode);
  // Releases the directory and closes the archive whatever the outcome; a
  // prepared archive is rewritten first.
  std::uint16_t ccf_close();

  // The name of member ordinal (1 = first) into buffer of size bytes. A name
  // that does not fit is "Not enough memory" and leaves the empty string.
  std::uint16_t ccf_getfilename(std::int32_t ordinal, char* buffer, std::size_t size);
  // The description line of member ordinal, cut to size - 1 characters:
  // "%9ld %9ld (%2d%%) %08lx %02u-%02u-%04u %02u:%02u %s" from the sizes, the
  // saving in percent, the CRC-32, the date, the time and the name.
  std::uint16_t ccf_getfileinfo(std::int32_t ordinal, char* buffer, std::size_t size);
  template <std::size_t N>
  std::uint16_t ccf_getfilename(std::int32_t ordinal, char (&buffer)[N]) {
    return ccf_getfilename(ordinal, buffer, N);
  }
  template <std::size_t N>
  std::uint16_t ccf_getfileinfo(std::int32_t ordinal, char (&buffer)[N]) {
    return ccf_getfileinfo(ordinal, buffer, N);
  }
  // Decompresses the first member whose name equals name without regard to
  // case into buffer, which holds capacity bytes.
  std::uint16_t ccf_extractfiletomemory(const char* name, void* buffer, std::uint32_t capacity);

  // Prepares the rewrite, which ccf_close makes and swaps in: checks that it
  // can be done, and takes no room on the disk. An archive whose owner and
  // group could not be kept is left as it is (noted in the log).
  std::uint16_t ccf_prepareformodify();

  // With reporterrors at 1 and a nonzero status, reports operation, number
  // and the status message. Returns status.
  std::uint16_t ccf_reportstatus(const char* operation, long number);
  // Where the boxes of the archive's reports (its own and its paths') go
  // from now on; null, as at the start: the box hook.
  void ccf_setreportboxes(const ReportBoxes* boxes);
  void ccf_freeentry(int slot);

  // 0 when equal under flags, -1 when first sorts first, 1 when second does.
  static std::int16_t ccf_comparename(const char* first, const char* second, std::uint16_t flags);

  CCompressFileHookIntoCCompress codec;
  CCompressFileEntry* entries[ccf_maxentries] = {};  // all null
  std::int32_t status = 0;
  std::int32_t percent = 0;
  std::int32_t lastpercent = 0;
  char progresstext[256] = {};
  std::uint8_t reporterrors = 1;
  std::FILE* source = nullptr;
  std::FILE* target = nullptr;
  CPath archivepath;
  CPath temppath;
  std::uint8_t opened = 0;
  std::uint8_t prepared = 0;
  std::uint8_t hadcrctrailer = 0;
  std::uint32_t base = 0;

 private:
  // Where each operation reports its failures in the error log: the name and
  // number that ccf_reportstatus passes on.
  static constexpr ReportPlace kOpenReport{"ccf_open", 220};
  static constexpr ReportPlace kCloseReport{"ccf_close", 263};
  static constexpr ReportPlace kGetFileNameReport{"ccf_getfilename", 37};
  static constexpr ReportPlace kGetFileInfoReport{"ccf_getfileinfo", 62};
  static constexpr ReportPlace kExtractReport{"ccf_extractfiletomemory", 64};
  static constexpr ReportPlace kPrepareReport{"ccf_prepareformodify", 71};
  std::uint16_t report(const ReportPlace& place) { return ccf_reportstatus(place.operation, place.number); }

  // Prepare and rewrite copy through one buffer of this size.
  static constexpr std::size_t kCopyBufferSize = 16384;

  std::uint16_t readArchive(std::FILE* file);
  std::uint16_t readDirectory(std::FILE* file, const LayoutInfo& layout, std::uint64_t start, std::uint64_t end);
  void freeAllEntries();
  CCompressFileEntry* entryAt(std::int32_t ordinal);
  bool streamLength(std::FILE* file, const CCompressFileEntry& entry, std::uint64_t& length);
  void setExtractingText(const char* name);

  // The rewrite of ccf_close for a prepared archive.
  std::uint16_t rewrite(unsigned char* buffer);
  bool rewriteMembers(unsigned char* buffer);
  bool rewriteEntry(CCompressFileEntry& entry, unsigned char* buffer);
  bool writeDirectory();
  bool appendCrcTrailer(unsigned char* buffer);
  bool probeTemporary();
  bool createTemporary();
  bool linkTemporary();
  bool copyHost(unsigned char* buffer);
  bool replaceWithoutLinks(const CPath& backup);
  bool sameFileAsOpened(std::FILE* file);
  bool convertedMeanwhile(const ReportPlace& place);
  bool baseReachesContent();
  bool trailerAgrees(const CCompressFileEntry& entry, std::uint64_t trailerAt);
  bool swapIn();
  bool swapByRenames();
  void discardTemporary();
  bool copyBlocks(std::uint64_t count, unsigned char* buffer, std::uint32_t* crc);
  void progressAfterBlock();
  bool closeFiles();

  // The slots ccf_open filled; every slot behind them is null, so walks over
  // the directory stop there instead of passing all 32,767.
  struct SlotRange {
    CCompressFileEntry** first;
    CCompressFileEntry** last;
    CCompressFileEntry** begin() const { return first; }
    CCompressFileEntry** end() const { return last; }
  };
  SlotRange filledSlots() { return {entries, entries + used_}; }
  int used_ = 0;
  const ReportBoxes* boxes_ = nullptr;

  ArchiveLayout layout_ = ArchiveLayout::kNone;  // of the directory read by ccf_open
  std::uint64_t directoryOffset_ = 0;
  // The file ccf_open read (exists false: a new archive). A rewrite replaces
  // only this file, and only at resolved_: the archive's path with every
  // symbolic link followed, so that a link keeps pointing at the archive.
  ccf_io::Identity identity_;
  std::string resolved_;
  std::uint64_t sourceSize_ = 0;  // while the rewrite runs
  bool sourceRead_ = false;       // the rewrite found the archive file
  bool named_ = false;            // the new file stands at temppath
  double total_ = 0;
  double done_ = 0;
};
