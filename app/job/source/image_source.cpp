#include "app/job/source/image_source.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "support/errreport.h"
#include "support/hooks.h"

namespace {
// The decimal number at the start of an information line, after its leading
// blanks; conversion stops at the first character that is not a digit. A
// number too large for 32 bits stays at the largest value, which no
// allocation grants.
std::uint32_t leadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(value);
}

std::string archiveMessage(const CCompressFile& archive) {
  const auto s = static_cast<std::uint16_t>(archive.status);
  return s < ccf_statuscount ? ccf_statusmessages[s] : "unknown archive status";
}

// The boxes of the archive's reports, held back while it opens: an archive
// that opens but cannot prepare its conversion is no failure of the job, so
// its reports go to the log only.
struct HeldBox {
  std::string text, caption;
};
void holdBox(void* held, const char* text, const char* caption) {
  static_cast<std::vector<HeldBox>*>(held)->push_back({text ? text : "", caption ? caption : ""});
}
}  // namespace

ArchiveImageSource::ArchiveImageSource(std::string program) : program_(std::move(program)) {}

ArchiveImageSource::~ArchiveImageSource() { close(); }

void ArchiveImageSource::silence() {
  archive_.reporterrors = 0;
  archive_.codec.reporterrors = 0;
  codec_.reporterrors = 0;
}

SourceStatus ArchiveImageSource::open() {
  std::vector<HeldBox> held;
  const ReportBoxes holding{holdBox, &held};
  archive_.ccf_setreportboxes(&holding);
  const std::uint16_t status = archive_.ccf_open(program_.c_str(), 1);
  archive_.ccf_setreportboxes(nullptr);
  // Read whole, only the conversion could not be prepared (a folder that
  // cannot be written, or a file converted meanwhile by an earlier job or a
  // second copy): the directory read is good, the file stays as it is.
  conversionSkipped_ = status == ccf_errorcreatingtemp && archive_.opened;
  if (!conversionSkipped_)
    for (const HeldBox& box : held) supportShowOkBox(box.text.c_str(), box.caption.c_str());
  if (status != ccf_noerror && !conversionSkipped_) {
    failure_ = "cannot open the archive: " + archiveMessage(archive_);
    return SourceStatus::kCorrupted;
  }
  char text[1024];
  if (archive_.ccf_getfileinfo(1, text) != ccf_noerror) {
    failure_ = "no member 1: " + archiveMessage(archive_);
    return SourceStatus::kCorrupted;
  }
  size_ = leadingNumber(text);
  member_.reset(new (std::nothrow) std::uint8_t[size_]);
  if (!member_) {
    failure_ = "member 1 (" + std::to_string(size_) + " bytes) does not fit in memory";
    return SourceStatus::kNoMemory;
  }
  return SourceStatus::kOk;
}

SourceStatus ArchiveImageSource::load() {
  char name[1024];
  if (archive_.ccf_getfilename(1, name) != ccf_noerror) {
    failure_ = "no member 1: " + archiveMessage(archive_);
    return SourceStatus::kCorrupted;
  }
  memberName_ = name;
  if (archive_.ccf_extractfiletomemory(name, member_.get(), size_) != ccf_noerror) {
    failure_ = "cannot extract member 1 \"" + memberName_ + "\": " + archiveMessage(archive_);
    return SourceStatus::kCorrupted;
  }
  // The stream declares no count or total, so a damaged member is caught
  // here, before anything is written: 80 records, each at most a block
  // buffer long and framed to decode to exactly one cylinder (one that
  // decoded to less would leave bytes of the previous cylinder in the
  // buffer), then the CRC, all inside the member.
  CDiskStreamReader reader(member_.get(), size_);
  for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
    const std::uint8_t* record = nullptr;
    std::uint32_t length = 0, declared = 0;
    const std::string where = "cylinder " + std::to_string(c) + ": ";
    if (!reader.nextRecord(record, length)) {
      failure_ =
          where + "the block's length runs past the member or past " + std::to_string(kDiskMaxRecordBytes) + " bytes";
      return SourceStatus::kCorrupted;
    }
    if (!diskstream_declaredsize(record, length, declared)) {
      failure_ = where + "the block has no codec framing";
      return SourceStatus::kCorrupted;
    }
    if (declared > kDiskCylinderBytes) {
      failure_ = where + ccm_statusmessages[ccm_notenoughlength] + " (the block decodes to " +
                 std::to_string(declared) + " bytes, a cylinder holds " + std::to_string(kDiskCylinderBytes) + ")";
      return SourceStatus::kCorrupted;
    }
    if (declared != kDiskCylinderBytes) {
      failure_ = where + "the block decodes to " + std::to_string(declared) + " bytes, not " +
                 std::to_string(kDiskCylinderBytes);
      return SourceStatus::kCorrupted;
    }
    recordAt_[c] = static_cast<std::uint32_t>(record - member_.get());
    recordLength_[c] = length;
  }
  if (!reader.storedCrc(storedCrc_)) {
    failure_ = "the stream ends before the image's CRC-32";
    return SourceStatus::kCorrupted;
  }
  return SourceStatus::kOk;
}

bool ArchiveImageSource::decodeCylinder(std::uint32_t c, std::uint8_t* cylinder, std::uint8_t* block) {
  if (c >= kDiskCylinders || !member_ || recordLength_[c] == 0) {
    failure_ = "cylinder " + std::to_string(c) + ": no such record";
    return false;
  }
  const std::uint8_t* input = member_.get() + recordAt_[c];
  const std::uint32_t length = recordLength_[c];
  if (block) {
    std::copy(input, input + length, block);
    input = block;
  }
  if (codec_.ccm_decompressmemory(input, cylinder, 0, static_cast<std::int32_t>(length), 0, kDiskCylinderBytes) !=
      ccm_noerror) {
    const auto s = static_cast<std::uint16_t>(codec_.status);
    failure_ = "cylinder " + std::to_string(c) + ": " + (s < ccm_statuscount ? ccm_statusmessages[s] : "?");
    return false;
  }
  if (codec_.outputlength != static_cast<std::int32_t>(kDiskCylinderBytes)) {
    failure_ = "cylinder " + std::to_string(c) + ": the block decodes to " + std::to_string(codec_.outputlength) +
               " bytes, not " + std::to_string(kDiskCylinderBytes);
    return false;
  }
  return true;
}

void ArchiveImageSource::close() {
  member_.reset();
  if (archive_.opened) archive_.ccf_close();
}
