// Makes a damaged copy of a packed setup program for the end-to-end test.
//   make_damaged_setup stream SETUP OUT   one byte of the archive's member
//                                         stream flipped, as a bad download
//   make_damaged_setup block SETUP OUT    one byte flipped in the block of
//                                         cylinder 40, the archive rebuilt
//                                         around it so that only the block
//                                         is wrong
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/diskstream/diskstream.h"
#include "codec/ccompress.h"
#include "tools/packer/archivewriter.h"
#include "support/littleendian.h"
#include "tools/packer/packfile.h"

namespace {
int fail(const std::string& message) {
  std::fprintf(stderr, "make_damaged_setup: %s\n", message.c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: make_damaged_setup stream|block SETUP OUT");
  const std::string mode = argv[1];
  std::string file, error;
  if (!pack_readfile(argv[2], file, error)) return fail(error);
  std::uint32_t base = 0;
  if (!pack_hostlength(file, base, error)) return fail(error);
  if (base == file.size() || file.size() - base < 17) return fail("no archive after the program");
  const std::uint32_t compsize = readLittleEndian32(&file[base + 13]);

  if (mode == "stream") {
    file[base + 17 + compsize / 2] ^= 0x10;
  } else if (mode == "block") {
    const std::uint32_t size = readLittleEndian32(&file[base + 5]);
    std::vector<std::uint8_t> member(size);
    CCompress codec;
    codec.reporterrors = 0;
    if (codec.ccm_decompressmemory(file.data() + base, member.data(), 0, static_cast<std::int32_t>(17 + compsize), 0,
                                   size) != 0)
      return fail("cannot decode member 1");
    CDiskStreamReader reader(member.data(), size);
    const std::uint8_t* record = nullptr;
    std::uint32_t length = 0;
    for (int c = 0; c <= 40; ++c)
      if (!reader.nextRecord(record, length)) return fail("member 1 is not a disk image stream");
    if (length <= 17) return fail("the block of cylinder 40 has no data part");
    member[static_cast<std::size_t>(record - member.data()) + 17 + (length - 17) / 2] ^= 0x10;
    PackMember m;
    m.name = "diskbldr.img";
    m.attributes = 32;
    m.data.assign(member.begin(), member.end());
    if (!pack_archive(file.substr(0, base), m, file, error)) return fail(error);
  } else {
    return fail("unknown mode " + mode);
  }
  return pack_writefile(argv[3], file, 0755, error) ? 0 : fail(error);
}
