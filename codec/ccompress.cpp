// The codec object: framings, CRC-32 checks, progress, notifications and the
// error report around the block decoder.
#include "codec/ccompress.h"
#include "codec/framing.h"
#include "support/littleendian.h"

#include <cstring>
#include <memory>
#include <new>

#include "support/crc.h"
#include "support/errreport.h"
#include "support/report_place.h"

const char* const ccm_statusmessages[ccm_statuscount] = {
    "No error", "Bad table", "Not enough memory", "Not enough length", "Failed CRC", "Invalid option",
};

namespace {
// Where the codec reports its failures (operation and number in the log).
constexpr ReportPlace kSetInputMemoryReport{"ccm_setinputmemory", 22};
constexpr ReportPlace kSetOutputMemoryReport{"ccm_setoutputmemory", 22};
constexpr ReportPlace kDecompressReport{"ccm_decompress1", 298};

constexpr std::uint32_t kPiece = ccm_windowsize;
constexpr std::int64_t kHeaderFraming = framing::kHeaderBytes;
constexpr std::int64_t kTrailerFraming = framing::kTrailerFramingBytes;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // -1 in an unsigned field

std::uint32_t le32(const std::uint8_t* p) { return readLittleEndian32(p); }

bool isHeaderFraming(std::uint8_t method) { return method == framing::kStored || method == framing::kCompressed; }

// Reads count bytes at an absolute file position; false if they are not all there.
bool readAt(std::FILE* file, std::int64_t position, std::uint8_t* out, std::size_t count) {
  if (position < 0 || std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) return false;
  return std::fread(out, 1, count, file) == count;
}

// What ccm_decompress1 learns from the input before it touches the output.
struct Stream {
  std::int64_t offset = 0;  // of the stream in the input
  std::int64_t length = 0;  // of the stream, framing included
  std::uint8_t method = 0;
  std::uint32_t size = 0;       // uncompressed
  std::uint32_t resultCrc = 0;  // stored CRC-32 of the uncompressed data
  std::uint32_t dataCrc = 0;    // stored CRC-32 of the data part (header framing)
  std::int64_t dataStart = 0;   // of the data part in the input
  std::int64_t dataLength = 0;
};

// The stored values of each framing, from its 17-byte header or its 8-byte
// trailer.
void readHeaderFields(const std::uint8_t* header, Stream& s) {
  s.resultCrc = le32(header + framing::kResultCrcAt);
  s.size = le32(header + framing::kResultSizeAt);
  s.dataCrc = le32(header + framing::kDataCrcAt);
}

void readTrailerFields(const std::uint8_t* trailer, Stream& s) {
  s.resultCrc = le32(trailer + framing::kTrailerResultCrcAt);
  s.size = le32(trailer + framing::kTrailerResultSizeAt);
}
}  // namespace

CCompress::CCompress() = default;

CCompress::~CCompress() { ccm_freedecoder(); }

void CCompress::OnBegin() {}
void CCompress::OnProgress() {}
void CCompress::OnEnd() {}

void CCompress::ccm_setinputmemory(const void* base, std::int32_t offset, std::int32_t length) {
  status = ccm_noerror;
  inputkind = ccm_inputmemory;
  inputbase = static_cast<const std::uint8_t*>(base);
  inputfile = nullptr;
  inputoffset = offset;
  inputlength = length;
  if (offset == -1 || length == -1) {
    status = ccm_invalidoption;
    ccm_report(kSetInputMemoryReport.operation, kSetInputMemoryReport.number);
  }
}

void CCompress::ccm_setinputfile(std::FILE* file, std::int32_t offset, std::int32_t length) {
  status = ccm_noerror;
  inputkind = ccm_inputfile;
  inputbase = nullptr;
  inputfile = file;
  inputoffset = offset;
  inputlength = length;
}

void CCompress::ccm_setoutputmemory(void* base, std::int32_t offset, std::uint32_t capacity) {
  status = ccm_noerror;
  outputbase = static_cast<std::uint8_t*>(base);
  outputoffset = offset;
  outputcapacity = capacity;
  if (offset == -1 || capacity == kNone) {
    status = ccm_invalidoption;
    ccm_report(kSetOutputMemoryReport.operation, kSetOutputMemoryReport.number);
  }
}

void CCompress::ccm_setpreset(std::uint8_t method, std::uint32_t size, std::uint32_t crc) {
  presetmethod = method;
  presetsize = size;
  presetcrc = crc;
  presetvalid = true;
}

void CCompress::ccm_clearpreset() { presetvalid = false; }

std::uint16_t CCompress::ccm_decompressmemory(const void* input, void* output, std::int32_t inputOffset,
                                              std::int32_t inputLength, std::int32_t outputOffset,
                                              std::uint32_t outputCapacity) {
  ccm_setinputmemory(input, inputOffset, inputLength);
  ccm_setoutputmemory(output, outputOffset, outputCapacity);
  return ccm_decompress1();
}

std::uint16_t CCompress::ccm_decompressfile(std::FILE* input, void* output, std::int32_t inputOffset,
                                            std::int32_t inputLength, std::int32_t outputOffset,
                                            std::uint32_t outputCapacity) {
  ccm_setinputfile(input, inputOffset, inputLength);
  ccm_setoutputmemory(output, outputOffset, outputCapacity);
  return ccm_decompress1();
}

std::uint16_t CCompress::ccm_report(const char* operation, long line) {
  if (reporterrors == 1 && status != ccm_noerror)
    err_report(operation, line, status < ccm_statuscount ? ccm_statusmessages[status] : "Unknown error");
  return status;
}

namespace {
// percent = 100 * produced / total, rounded half up, exact for any 32-bit
// sizes; a notification only when it changed.
void updateProgress(CCompress& c, std::uint64_t produced, std::uint32_t total) {
  std::uint64_t value = 100;
  if (produced < total) value = (200 * produced + total) / (2 * static_cast<std::uint64_t>(total));
  c.percent = static_cast<std::int16_t>(value);
  if (c.percent != c.lastpercent) {
    c.OnProgress();
    c.lastpercent = c.percent;
  }
}

// Reads the framing of the stream at the set input; returns a status.
std::uint16_t readFraming(const CCompress& c, Stream& s) {
  if (c.inputkind == ccm_inputmemory) {
    // Unframed data comes only from archive files.
    if (!c.inputbase || c.presetvalid) return ccm_invalidoption;
    s.offset = c.inputoffset == -1 ? 0 : c.inputoffset;
    if (s.offset < 0 || c.inputlength < 0) return ccm_invalidoption;
    s.length = c.inputlength;
    if (s.length < 1) return ccm_invalidoption;
    const std::uint8_t* in = c.inputbase + s.offset;
    s.method = in[0];
    if (isHeaderFraming(s.method)) {
      if (s.length < kHeaderFraming) return ccm_invalidoption;
      readHeaderFields(in, s);
    } else {
      if (s.length < kTrailerFraming) return ccm_invalidoption;
      readTrailerFields(in + s.length - framing::kTrailerBytes, s);
    }
    return ccm_noerror;
  }

  if (c.inputkind != ccm_inputfile || !c.inputfile) return ccm_invalidoption;
  std::FILE* file = c.inputfile;
  if (c.inputoffset == -1) {
    s.offset = std::ftell(file);
    if (s.offset < 0) return ccm_invalidoption;
  } else {
    if (c.inputoffset < 0) return ccm_invalidoption;
    s.offset = c.inputoffset;
  }
  if (c.inputlength == -1) {
    if (std::fseek(file, 0, SEEK_END) != 0) return ccm_invalidoption;
    const std::int64_t end = std::ftell(file);
    if (end < 0 || end < s.offset) return ccm_invalidoption;
    s.length = end - s.offset;
  } else {
    if (c.inputlength < 0) return ccm_invalidoption;
    s.length = c.inputlength;
  }
  if (c.presetvalid) {
    s.method = c.presetmethod;
    s.size = c.presetsize;
    s.resultCrc = c.presetcrc;
    return ccm_noerror;
  }
  if (s.length < 1) return ccm_invalidoption;
  std::uint8_t head[kHeaderFraming];
  if (!readAt(file, s.offset, head, 1)) return ccm_failedcrc;  // the file ends before the stream
  s.method = head[0];
  if (isHeaderFraming(s.method)) {
    if (s.length < kHeaderFraming) return ccm_invalidoption;
    if (!readAt(file, s.offset, head, sizeof head)) return ccm_failedcrc;
    readHeaderFields(head, s);
  } else {
    if (s.length < kTrailerFraming) return ccm_invalidoption;
    std::uint8_t tail[framing::kTrailerBytes];
    if (!readAt(file, s.offset + s.length - framing::kTrailerBytes, tail, sizeof tail)) return ccm_failedcrc;
    readTrailerFields(tail, s);
  }
  return ccm_noerror;
}

// Hands the data part to use(piece, count, bytes before it) in pieces of at
// most 8,192 bytes, from memory or read from the file through work.
template <typename Use>
std::uint16_t eachPiece(CCompress& c, const Stream& s, std::uint8_t* work, Use use) {
  std::int64_t done = 0;
  while (done < s.dataLength) {
    const std::int64_t rest = s.dataLength - done;
    std::size_t n = rest < kPiece ? static_cast<std::size_t>(rest) : kPiece;
    const std::uint8_t* piece = work;
    if (c.inputkind == ccm_inputfile) {
      n = std::fread(work, 1, n, c.inputfile);
      if (n == 0) return ccm_failedcrc;  // the file ends inside the data part
    } else {
      piece = c.inputbase + s.dataStart + done;
    }
    use(piece, n, done);
    done += static_cast<std::int64_t>(n);
  }
  return ccm_noerror;
}

// Checks the CRC-32 of the data part of a header-framed stream.
std::uint16_t checkDataPart(CCompress& c, const Stream& s, std::uint8_t* work) {
  crc_begin(c.datacrc);
  if (c.inputkind == ccm_inputfile && std::fseek(c.inputfile, static_cast<long>(s.dataStart), SEEK_SET) != 0)
    return ccm_failedcrc;
  const std::uint16_t result = eachPiece(c, s, work, [&c](const std::uint8_t* piece, std::size_t n, std::int64_t) {
    crc_update(piece, static_cast<std::uint32_t>(n), c.datacrc);
  });
  if (result != ccm_noerror) return result;
  crc_end(c.datacrc);
  return c.datacrc == s.dataCrc ? ccm_noerror : ccm_failedcrc;
}

// Copies a stored data part; the caller has checked that it fits.
std::uint16_t copyStored(CCompress& c, const Stream& s, std::uint8_t* out, std::uint8_t* work) {
  return eachPiece(c, s, work, [&](const std::uint8_t* piece, std::size_t n, std::int64_t before) {
    std::memcpy(out + before, piece, n);
    crc_update(piece, static_cast<std::uint32_t>(n), c.outputcrc);
    const std::int64_t done = before + static_cast<std::int64_t>(n);
    c.uncompleft = done < s.size ? s.size - static_cast<std::uint32_t>(done) : 0;
    updateProgress(c, static_cast<std::uint64_t>(done), s.size);
  });
}

// Decodes a compressed data part chunk by chunk through the window.
std::uint16_t decodeCompressed(CCompress& c, const Stream& s, std::uint8_t* out, std::uint8_t* window) {
  if (!c.ccm_allocdecoder()) return ccm_notenoughmemory;
  // A match that reaches before the first byte of the stream reads zeros.
  std::memset(window, 0, ccm_windowsize);
  c.ccm_setcompressed(static_cast<std::uint32_t>(s.dataStart), static_cast<std::uint32_t>(s.dataLength));
  c.ccm_startdecode();
  const std::uint32_t total = s.size;
  while (c.uncompleft > 0 && c.status == ccm_noerror) {
    const std::uint32_t n = c.uncompleft < ccm_windowsize ? c.uncompleft : ccm_windowsize;
    c.ccm_decodechunk(n, window);
    std::memcpy(out + (total - c.uncompleft), window, n);  // a failed chunk goes out whole
    crc_update(window, n, c.outputcrc);
    c.uncompleft -= n;
    updateProgress(c, total - c.uncompleft, total);
  }
  c.ccm_freedecoder();
  return c.status;
}

// The work of ccm_decompress1 between its notifications: the framing read,
// the output checked for room, the data part checked, copied or decoded, and
// the result's CRC compared. Returns the final status.
std::uint16_t decompressStream(CCompress& c, std::uint8_t* work) {
  Stream s;
  std::uint16_t result = readFraming(c, s);
  if (result != ccm_noerror) return result;

  if (!c.outputbase) return ccm_invalidoption;
  const std::int64_t outputoffset = c.outputoffset == -1 ? 0 : c.outputoffset;
  if (outputoffset < 0 || c.outputcapacity == kNone) return ccm_invalidoption;
  if (s.size > c.outputcapacity) return ccm_notenoughlength;
  std::uint8_t* out = c.outputbase + outputoffset;
  c.uncompleft = s.size;

  if (isHeaderFraming(s.method) && !c.presetvalid) {
    s.dataStart = s.offset + kHeaderFraming;
    s.dataLength = s.length - kHeaderFraming;
    result = checkDataPart(c, s, work);
    if (result != ccm_noerror) return result;
  } else if (c.presetvalid) {
    s.dataStart = s.offset;
    s.dataLength = s.method == framing::kStoredTrailer ? static_cast<std::int64_t>(c.presetsize) : s.length;
  } else {
    s.dataStart = s.offset + framing::kTrailerDataAt;
    s.dataLength = s.length - kTrailerFraming;
  }
  // A preset describes method 0 or 1 only; any other method carries no data.
  using namespace framing;
  const bool stored = c.presetvalid ? s.method == kStoredTrailer : s.method == kStoredTrailer || s.method == kStored;
  const bool compressed =
      c.presetvalid ? s.method == kCompressedTrailer : s.method == kCompressedTrailer || s.method == kCompressed;
  if ((stored || compressed) && c.inputkind == ccm_inputfile &&
      std::fseek(c.inputfile, static_cast<long>(s.dataStart), SEEK_SET) != 0)
    return ccm_failedcrc;

  if (stored) {
    // The copy follows the data part, which must fit as well as the size.
    if (s.dataLength > static_cast<std::int64_t>(c.outputcapacity)) return ccm_notenoughlength;
    // A stored data part is the result itself: one of another length than the
    // size field would leave bytes unwritten or written past the result.
    if (s.dataLength != static_cast<std::int64_t>(s.size)) return ccm_failedcrc;
    result = copyStored(c, s, out, work);
  } else if (compressed) {
    result = decodeCompressed(c, s, out, work);
  }
  if (result != ccm_noerror) return result;

  if (c.inputkind == ccm_inputfile) std::fseek(c.inputfile, static_cast<long>(s.offset + s.length), SEEK_SET);
  crc_end(c.outputcrc);
  c.outputlength = static_cast<std::int32_t>(s.size);
  if (c.outputcrc != s.resultCrc) return ccm_failedcrc;
  c.status = ccm_noerror;
  c.percent = 100;
  c.OnProgress();
  return ccm_noerror;
}
}  // namespace

std::uint16_t CCompress::ccm_decompress1() {
  status = ccm_noerror;
  percent = 0;
  lastpercent = 0;
  crc_begin(outputcrc);
  OnBegin();

  std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[ccm_windowsize]);
  if (!work) {
    status = ccm_notenoughmemory;
  } else {
    status = decompressStream(*this, work.get());
    work.reset();
  }

  OnEnd();
  if (status != ccm_noerror) ccm_report(kDecompressReport.operation, kDecompressReport.number);
  return status;
}
