// Where the disk job takes the 1.44 MB image from: a source that is opened in
// two steps (so that the job can take its transfer buffers between them),
// then decodes cylinder n and gives the CRC-32 stored for the whole image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/diskstream/diskstream.h"
#include "archive/ccompressfile.h"
#include "codec/ccompress.h"

enum class SourceStatus {
  kOk,
  kCorrupted,  // no archive, no member 1, a failed extraction or a damaged stream
  kNoMemory,   // the member buffer could not be had
};

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Finds the image and learns its size (and takes what holding it needs).
  virtual SourceStatus open() = 0;
  // Reads the image whole and checks its layout; nothing is decoded yet.
  virtual SourceStatus load() = 0;
  // Decodes cylinder c (0 to 79) into kDiskCylinderBytes bytes at cylinder.
  // block, when given, is a buffer of kDiskMaxRecordBytes that the packed
  // cylinder is copied into first. False when it does not decode (the
  // source has reported why).
  virtual bool decodeCylinder(std::uint32_t c, std::uint8_t* cylinder, std::uint8_t* block) = 0;
  // The CRC-32 of the whole decoded image, as the image carries it.
  virtual std::uint32_t storedCrc() const = 0;
  // Releases everything open() and load() took; also done on destruction.
  virtual void close() = 0;
};

// The image as member 1 of the archive at the end of a setup program: the
// archive, member 1 held whole in memory, the disk image stream's 80 records
// and a codec for them.
class ArchiveImageSource : public ImageSource {
 public:
  explicit ArchiveImageSource(std::string program);
  ~ArchiveImageSource() override;
  ArchiveImageSource(const ArchiveImageSource&) = delete;
  ArchiveImageSource& operator=(const ArchiveImageSource&) = delete;

  // Opens the archive (mode 1) and reads member 1's size, then takes the
  // member buffer. An archive of an older layout that was read whole but
  // whose conversion could not be prepared is read all the same: the
  // conversion is not done this time, and conversionSkipped() says so.
  SourceStatus open() override;
  // Extracts member 1 and checks the stream's layout: 80 records, each at
  // most a block buffer long and framed to decode to one whole cylinder, and
  // the CRC, all inside the member.
  SourceStatus load() override;
  bool decodeCylinder(std::uint32_t c, std::uint8_t* cylinder, std::uint8_t* block) override;
  std::uint32_t storedCrc() const override { return storedCrc_; }
  void close() override;

  // Reports off: failures are not passed to the error reporter (a tool that
  // prints them itself); failure() then says what went wrong.
  void silence();
  // The last failure in words: the archive's or codec's message, and where.
  const std::string& failure() const { return failure_; }
  bool conversionSkipped() const { return conversionSkipped_; }
  const std::string& memberName() const { return memberName_; }
  std::uint32_t memberSize() const { return size_; }

 private:
  std::string program_;
  CCompressFile archive_;
  CCompress codec_;
  std::unique_ptr<std::uint8_t[]> member_;
  std::uint32_t size_ = 0;
  std::uint32_t recordAt_[kDiskCylinders] = {};  // offset of each record's data
  std::uint32_t recordLength_[kDiskCylinders] = {};
  std::uint32_t storedCrc_ = 0;
  std::string memberName_;
  std::string failure_;
  bool conversionSkipped_ = false;
};
