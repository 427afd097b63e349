// Any bytes as one codec stream, decoded three ways and each compared with the
// plain decoder of tests/codec/reference_decoder.h: from memory; from a file
// at an offset behind other bytes; and, taken apart as a preset (method, size,
// CRC, then the data part alone), from a file whose stated length runs past
// its end. The status must agree; the bytes too wherever the reference
// decoded them whole; and after a success the file stands just behind the
// stream. No read or write outside the buffers, no endless loop.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/ccompress.h"
#include "tests/codec/reference_decoder.h"

namespace {
constexpr std::uint32_t kCapacity = 24576;  // three chunks
constexpr std::size_t kLargestInput = 1 << 16;

std::FILE* file = nullptr;

void check(bool condition) {
  if (!condition) std::abort();
}

// The file holds skip bytes of 0xA5, then data.
void setFile(std::size_t skip, const std::uint8_t* data, std::size_t size) {
  check(ftruncate(fileno(file), 0) == 0 && std::fseek(file, 0, SEEK_SET) == 0);
  const std::vector<std::uint8_t> filler(skip, 0xA5);
  check(std::fwrite(filler.data(), 1, skip, file) == skip);
  check(size == 0 || std::fwrite(data, 1, size, file) == size);
  check(std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0);
}

// The codec's result against the reference's.
void compare(const CCompress& codec, std::uint16_t status, const std::vector<std::uint8_t>& out,
             const reference::Result& expected) {
  check(status == codec.status && status == expected.status);
  if (expected.whole && expected.defined) {
    check(static_cast<std::uint32_t>(codec.outputlength) == expected.out.size());
    check(expected.out.empty() || std::memcmp(out.data(), expected.out.data(), expected.out.size()) == 0);
  }
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int fd = memfd_create("fuzz_codec", MFD_CLOEXEC);
  file = fd < 0 ? nullptr : fdopen(fd, "w+b");
  check(file != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestInput) return 0;
  CCompress codec;
  codec.reporterrors = 0;
  const auto length = static_cast<std::int32_t>(size);

  // From memory: an input of its own size, so that a read past it is caught.
  const Bytes input(data, data + size);
  const reference::Result expected = reference::decodeStream(input, kCapacity);
  std::vector<std::uint8_t> out(kCapacity, 0xA5);
  std::uint16_t status = codec.ccm_decompressmemory(input.data(), out.data(), 0, length, 0, kCapacity);
  compare(codec, status, out, expected);

  // From a file, behind other bytes.
  const std::size_t skip = 1 + size % 7;
  setFile(skip, data, size);
  std::fill(out.begin(), out.end(), 0x5A);
  status = codec.ccm_decompressfile(file, out.data(), static_cast<std::int32_t>(skip), length, 0, kCapacity);
  compare(codec, status, out, expected);
  if (status == ccm_noerror) check(std::ftell(file) == static_cast<long>(skip + size));

  // A preset: method (bit 0 of the first byte), size, CRC, then the data part;
  // the stated length runs up to 63 bytes past the end of the file, whose
  // missing bytes read as 0xFF. With bit 1 set the CRC is the one that the
  // reference's result has, so that whole decodings are common.
  if (size < 9) return 0;
  const std::uint8_t method = data[0] & 1;
  const std::uint32_t presetsize = le32(data + 1) % (kCapacity + 2);
  const std::size_t cut = data[0] >> 2;
  const Bytes part(data + 9, data + size);
  Bytes stated = part;
  if (method == 1) stated.resize(part.size() + cut, 0xFF);
  if (method == 0) stated.resize(presetsize < part.size() ? presetsize : part.size());
  const reference::Result probe = reference::decodeData(method, stated, presetsize, 0, kCapacity);
  const std::uint32_t crc = (data[0] & 2) && probe.whole ? crc32Of(probe.out) : le32(data + 5);
  // A stored part cut short by the end of the file fails as too short a part.
  const reference::Result presetExpected = reference::decodeData(method, stated, presetsize, crc, kCapacity);
  setFile(skip, part.data(), part.size());
  std::fill(out.begin(), out.end(), 0xC3);
  codec.ccm_setpreset(method, presetsize, crc);
  const auto statedLength = static_cast<std::int32_t>(part.size() + cut);
  status = codec.ccm_decompressfile(file, out.data(), static_cast<std::int32_t>(skip), statedLength, 0, kCapacity);
  codec.ccm_clearpreset();
  compare(codec, status, out, presetExpected);
  if (status == ccm_noerror) check(std::ftell(file) == static_cast<long>(skip) + statedLength);
  return 0;
}
