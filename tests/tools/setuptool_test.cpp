// setuptool as its user runs it: pack a floppy image into a host program,
// then list, verify and unpack the result with the system's own archive,
// codec and disk image stream reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "app/diskstream/diskstream.h"
#include "archive/timestamp.h"
#include "tests/archive_fixtures/archive_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/corpus.h"
#include "tests/tools/run_program.h"
#include "tools/packer/archivewriter.h"
#include "tools/packer/codecstream.h"

namespace {

// Path of the demo floppy image, fixed at build time; tests compare unpacked and verified results
// against its bytes.
const std::string kDemo = TARNWELL_DEMO_FLOPPY;

// Runs the built setuptool with these arguments, a 120-second limit and one environment setting.
// TZ defaults to UTC so the local and UTC time stamps the tool writes come out equal and
// predictable.
ProgramResult setuptool(const std::vector<std::string>& args, const std::string& tz = "TZ=UTC") {
  std::vector<std::string> argv{TARNWELL_SETUPTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, "", 120, {tz});
}

// Reads four bytes at offset at as an unsigned integer; memcpy avoids an unaligned load. There is
// no bounds check, so callers must first make sure at + 4 fits in b.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// True when stat succeeds on the path. Used to check that a failed command left no output file
// behind.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A host program, a floppy image with a known time and the packed result.
class Packed : public ::testing::Test {
 protected:
  // The host is "MZ", 5000 bytes of 0x90 and "host end", 5010 bytes in all. It is marked
  // executable so tests can check that the output keeps mode 0755. The image copy gets a fixed
  // access and modification time so the directory's time stamps are known.
  void SetUp() override {
    host = dir.write("host.exe", "MZ" + std::string(5000, '\x90') + "host end");
    chmod(host.c_str(), 0755);
    image = dir.write("floppy.img", readWholeFile(kDemo));
    const utimbuf t{imageTime, imageTime};
    utime(image.c_str(), &t);
    out = dir.file("setup.exe");
  }
  // Packs the image onto the program onto and writes the result to to. Every successful pack must
  // exit 0 with nothing on standard error. Returns the output bytes so callers can compare whole
  // files.
  std::string pack(const std::string& onto, const std::string& to, const std::string& tz = "TZ=UTC") {
    const ProgramResult r = setuptool({"pack", "--host", onto, "--image", image, "--output", to}, tz);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    return readWholeFile(to);
  }

  TempDir dir;
  std::string host, image, out;
  const time_t imageTime = 1119914160;  // 2005-06-27 23:16:00 UTC
};

TEST_F(Packed, ArchiveLayoutAfterTheHost) {
  const std::string hostBytes = readWholeFile(host);
  const std::string file = pack(host, out);
  const std::size_t B = hostBytes.size();
  // The file must exceed host + 17-byte stream header + 46-byte entry + 14-byte archive trailer +
  // 10-byte CRC trailer, so every offset read below is in range.
  ASSERT_GT(file.size(), B + 17 + 46 + 14 + 10);
  EXPECT_EQ(hostBytes, file.substr(0, B));

  // Whole-file CRC trailer, archive trailer, one directory entry.
  const std::size_t crcAt = file.size() - 10, trailer = crcAt - 14;
  // The last 10 bytes are "VkCRCL" and the CRC-32 of everything before them.
  EXPECT_EQ("VkCRCL", file.substr(crcAt, 6));
  EXPECT_EQ(archive_fixtures::crc32(file.substr(0, crcAt)), le32(file, crcAt + 6));
  // The 14-byte archive trailer holds "VkCMP4", the host length at +6 and the directory offset at
  // +10.
  EXPECT_EQ("VkCMP4", file.substr(trailer, 6));
  EXPECT_EQ(B, le32(file, trailer + 6));
  const std::uint32_t directory = le32(file, trailer + 10);
  // The directory ends exactly where the trailer begins, which leaves room for a single 46-byte
  // entry.
  ASSERT_EQ(trailer, directory + 46u);  // one entry of 34 + 12 bytes
  EXPECT_EQ(12, file[directory]);
  EXPECT_EQ("diskbldr.img", file.substr(directory + 2, 12));
  // The entry's numeric fields start after the name-length byte, one more byte and the 12-byte
  // name.
  const std::size_t e = directory + 14;
  // The stamps count seconds from 1990: 1119914160 − 631152000 (the seconds from 1970 to 1990) =
  // 488762160.
  EXPECT_EQ(488762160u, le32(file, e));      // local (TZ=UTC) 2005-06-27 23:16:00
  EXPECT_EQ(488762160u, le32(file, e + 4));  // UTC
  EXPECT_EQ(32u, le32(file, e + 8));
  const std::uint32_t origsize = le32(file, e + 12), compsize = le32(file, e + 16);
  // The field at +20 is the member's offset, here right after the host.
  EXPECT_EQ(B, le32(file, e + 20));
  // The compressed data follows the 17-byte header at B, so the directory must start exactly
  // compsize bytes later.
  EXPECT_EQ(directory, B + 17 + compsize);

  // The stream's header repeats the entry; the member is the disk image stream.
  EXPECT_EQ(3, file[B]);
  // The stream header at B is a byte 3 followed by four 32-bit fields, which match entry fields
  // +24, origsize, +28 and compsize.
  EXPECT_EQ(le32(file, e + 24), le32(file, B + 1));
  EXPECT_EQ(origsize, le32(file, B + 5));
  EXPECT_EQ(le32(file, e + 28), le32(file, B + 9));
  EXPECT_EQ(compsize, le32(file, B + 13));
  // The field at B+9, which equals entry field +28, is the CRC-32 of the compressed bytes.
  EXPECT_EQ(archive_fixtures::crc32(file.substr(B + 17, compsize)), le32(file, B + 9));

  struct stat st {};
  ASSERT_EQ(0, stat(out.c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777) << "the setup program stays executable";
}

TEST_F(Packed, LocalTimeStampFollowsTheZone) {
  const std::string file = pack(host, out, "TZ=EST5");
  // Counts back from the end: the CRC trailer (10), the archive trailer (14) and one entry (46)
  // give the directory, and +14 gives its fields. This only holds with exactly one entry.
  const std::size_t e = file.size() - 10 - 14 - 46 + 14;
  // EST5 is five hours behind UTC, so only the local stamp drops by 18000 seconds.
  EXPECT_EQ(488762160u - 5 * 3600, le32(file, e));
  EXPECT_EQ(488762160u, le32(file, e + 4));
}

TEST_F(Packed, ListVerifyUnpackReadItBack) {
  pack(host, out);
  const ProgramResult list = setuptool({"list", out});
  ASSERT_EQ(0, list.status) << list.err;
  // list prints the local stamp as MM-DD-YYYY HH:MM before the name; a single newline shows that
  // exactly one member is listed.
  EXPECT_NE(std::string::npos, list.out.find("06-27-2005 23:16 diskbldr.img")) << list.out;
  EXPECT_EQ(1, std::count(list.out.begin(), list.out.end(), '\n'));

  char crc[16];
  // verify must report the CRC-32 of the whole original image as eight lowercase hex digits.
  std::snprintf(crc, sizeof crc, "%08x", archive_fixtures::crc32(readWholeFile(kDemo)));
  const ProgramResult verify = setuptool({"verify", out});
  EXPECT_EQ(0, verify.status) << verify.err;
  EXPECT_NE(std::string::npos, verify.out.find(crc)) << verify.out;

  const std::string unpacked = dir.file("unpacked.img");
  const ProgramResult unpack = setuptool({"unpack", out, "--output", unpacked});
  EXPECT_EQ(0, unpack.status) << unpack.err;
  EXPECT_TRUE(readWholeFile(unpacked) == readWholeFile(kDemo));
}

TEST_F(Packed, RepackingReplacesTheArchiveAndKeepsTheHost) {
  const std::string once = pack(host, out);
  // Packing an already packed file must give the same bytes, so the old archive is cut away and
  // only the host in front of it is kept.
  EXPECT_EQ(once, pack(out, dir.file("twice.exe"))) << "packing a packed program gives the same file";
  EXPECT_EQ(once, pack(out, out)) << "in place";
  EXPECT_EQ(once, pack(host, host)) << "the host itself as the output";
  // No temporary file is left beside the output.
  int files = 0;
  // Only regular files are counted, so any temporary file the tool left in the folder would raise
  // the count.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(4, files);  // host.exe (packed now), floppy.img, setup.exe, twice.exe
}

TEST_F(Packed, IncompressibleCylindersAreStored) {
  // Random bytes in cylinder 5: its block uses the stored method; the rest
  // are compressed; every block decodes to its cylinder.
  std::string bytes = readWholeFile(kDemo);
  // The noise comes from seed 9, so every run tests the same cylinder contents.
  const Bytes noise = randomBytes(kDiskCylinderBytes, 9);
  std::memcpy(&bytes[5 * kDiskCylinderBytes], noise.data(), noise.size());
  TempDir d2;
  // The noisy image lives in its own folder; d2 stays alive until the test ends, so image still
  // points at a file when pack runs.
  image = d2.write("noisy.img", bytes);
  pack(host, out);
  const std::string unpacked = dir.file("unpacked.img");
  ASSERT_EQ(0, setuptool({"unpack", out, "--output", unpacked}).status);
  EXPECT_TRUE(readWholeFile(unpacked) == bytes);
}

TEST_F(Packed, PadFillsAShorterImageWithZerosAndSaysSo) {
  // A boot floppy of 1,296,384 bytes (as some rescue floppies are): refused
  // without --pad, packed as the image plus zeros with it.
  const std::string demo = readWholeFile(kDemo);
  // 1474560 − 1296384 = 178176, the number of zero bytes --pad must add.
  const std::string shorter = dir.write("short.img", demo.substr(0, 1296384));
  const ProgramResult refused = setuptool({"pack", "--host", host, "--image", shorter, "--output", out});
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("holds 1296384 bytes")) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("--pad")) << refused.err;
  // A refused pack must not create the output.
  EXPECT_FALSE(exists(out));

  const ProgramResult padded = setuptool({"pack", "--host", host, "--image", shorter, "--output", out, "--pad"});
  EXPECT_EQ(0, padded.status) << padded.err;
  EXPECT_NE(std::string::npos, padded.err.find("holds 1296384 bytes: filled with 178176 zero bytes to 1474560"))
      << padded.err;
  const std::string unpacked = dir.file("unpacked.img");
  ASSERT_EQ(0, setuptool({"unpack", out, "--output", unpacked}).status);
  EXPECT_TRUE(readWholeFile(unpacked) == demo.substr(0, 1296384) + std::string(178176, '\0'));

  // A longer image is refused with or without it.
  const std::string longer = dir.write("long.img", demo + "x");
  // One byte over 1474560 is refused even with --pad, since padding only lengthens an image.
  const ProgramResult tooLong = setuptool({"pack", "--host", host, "--image", longer, "--output", out, "--pad"});
  EXPECT_EQ(1, tooLong.status);
  EXPECT_NE(std::string::npos, tooLong.err.find("holds 1474561 bytes")) << tooLong.err;
}

TEST_F(Packed, RefusesBadInputAndLeavesNothingBehind) {
  // Each case must exit 1, name its cause on standard error and leave these bytes in out
  // unchanged.
  const std::string before = pack(host, out);  // an existing output must survive failures
  const std::string shortImage = dir.write("short.img", std::string(1474559, '\0'));
  const std::string damaged =
      dir.write("damaged.exe", std::string(100, 'x') + "VkCMP4" + std::string("\x10\x00\x00\x00\x00\x10\x00\x00", 8));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"image one byte short", {"pack", "--host", host, "--image", shortImage, "--output", out}, "1474560"},
      {"missing image", {"pack", "--host", host, "--image", dir.file("none.img"), "--output", out}, "none.img"},
      {"missing host", {"pack", "--host", dir.file("none.exe"), "--image", image, "--output", out}, "none.exe"},
      {"host with a damaged archive", {"pack", "--host", damaged, "--image", image, "--output", out}, "damaged"},
      {"output folder missing",
       {"pack", "--host", host, "--image", image, "--output", dir.file("no/setup.exe")},
       "no/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = setuptool(c.args);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(before, readWholeFile(out));
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  // host.exe, floppy.img, setup.exe, short.img and damaged.exe: no failed case left a file behind.
  EXPECT_EQ(5, files);
}

TEST(PackerHost, AnArchiveOfEveryLayoutEndsTheHost) {
  // Packing a program that already carries an archive keeps only the program
  // in front of it, whatever the layout of that archive, with or without a CRC
  // trailer; a trailer whose offsets do not fit is named in the error.
  using archive_fixtures::Layout;
  for (const Layout layout : {Layout::kVkCmp4, Layout::kVkCmp3, Layout::kVkCmp2, Layout::kVkComp}) {
    for (const bool crcTrailer : {false, true}) {
      SCOPED_TRACE(std::string(archive_fixtures::signature(layout)) + (crcTrailer ? " with CRC trailer" : ""));
      archive_fixtures::Archive a;
      a.host = "MZ the host program";
      a.layout = layout;
      a.crcTrailer = crcTrailer;
      // The kVkComp layout gets an unframed member and the other layouts a stored one.
      a.members.push_back(layout == Layout::kVkComp ? archive_fixtures::unframedMember("readme.txt", "hello", false)
                                                    : archive_fixtures::storedMember("readme.txt", "hello"));
      std::uint32_t hostLength = 0;
      std::string error;
      EXPECT_TRUE(pack_hostlength(archive_fixtures::build(a).bytes, hostLength, error)) << error;
      EXPECT_EQ(a.host.size(), hostLength);

      // A directory offset of 0xFFFFFF lies beyond the built file, and the error must name the
      // layout's signature.
      a.directoryOffset = 0xFFFFFF;  // beyond the file
      EXPECT_FALSE(pack_hostlength(archive_fixtures::build(a).bytes, hostLength, error));
      EXPECT_NE(std::string::npos, error.find(archive_fixtures::signature(layout))) << error;
    }
  }
}

TEST(Setuptool, CommandLine) {
  // Help goes to standard output with status 0 and shows the pack usage line.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"pack", "--help"}}) {
    const ProgramResult help = setuptool(args);
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("pack --host PROGRAM --image FLOPPY.img --output OUT"));
  }
  // Missing operands, unknown commands, extra operands and unknown options are usage errors:
  // status 2, a message on standard error, nothing on standard output.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"frobnicate"},
                                             {"pack", "--host", "a"},
                                             {"list"},
                                             {"verify", "a", "b"},
                                             {"unpack", "a"},
                                             {"pack", "--host", "a", "--image", "b", "--output", "c", "--extra", "d"},
                                             {"list", "--output"}}) {
    const ProgramResult r = setuptool(args);
    EXPECT_EQ(2, r.status);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
  }
}

// Files built around a given disk image stream, to see what verify reports.
class Damaged : public ::testing::Test {
 protected:
  // Compresses each cylinder of the demo image on its own, giving kDiskCylinders records, and
  // keeps the CRC-32 of the whole image for diskstream_build.
  void SetUp() override {
    const std::string image = readWholeFile(kDemo);
    for (std::uint32_t c = 0; c < kDiskCylinders; ++c)
      records.push_back(
          pack_codecstream(reinterpret_cast<const std::uint8_t*>(&image[c * kDiskCylinderBytes]), kDiskCylinderBytes));
    crc = archive_fixtures::crc32(image);
  }
  // Wraps the given stream as the member diskbldr.img behind the host "host". Each call overwrites
  // the same setup.exe.
  std::string file(const std::string& stream) {
    PackMember m;
    m.name = "diskbldr.img";
    m.attributes = 32;
    m.data = stream;
    std::string bytes, error;
    EXPECT_TRUE(pack_archive("host", m, bytes, error)) << error;
    return dir.write("setup.exe", bytes);
  }
  ProgramResult verify(const std::string& stream) { return setuptool({"verify", file(stream)}); }

  TempDir dir;
  std::vector<std::string> records;
  std::uint32_t crc = 0;
};

TEST_F(Damaged, VerifyNamesWhatIsWrong) {
  // The untouched records with the right CRC must verify, so each failure below comes from its own
  // change alone.
  EXPECT_EQ(0, verify(diskstream_build(records, crc)).status);

  auto flipped = records;
  flipped[7][20] ^= 0x01;  // inside the data part
  auto tooLong = records;
  // A method-2 header stream whose data is one zero byte longer than a cylinder, with a matching
  // CRC and length.
  tooLong[3] = archive_fixtures::headerStream(2, std::string(kDiskCylinderBytes + 1, '\0'),
                                              archive_fixtures::crc32(std::string(kDiskCylinderBytes + 1, '\0')),
                                              kDiskCylinderBytes + 1);
  auto shortBlock = records;
  shortBlock[2] = archive_fixtures::headerStream(2, "abc", archive_fixtures::crc32("abc"), 3);
  const std::string whole = diskstream_build(records, crc);
  struct Case {
    const char* what;
    std::string stream;
    const char* message;
  } cases[] = {
      {"a flipped bit in block 7", diskstream_build(flipped, crc), "cylinder 7: Failed CRC"},
      {"a block that decodes to more than a cylinder", diskstream_build(tooLong, crc), "cylinder 3: Not enough length"},
      {"a block that decodes to less than a cylinder", diskstream_build(shortBlock, crc),
       "cylinder 2: the block decodes to 3 bytes"},
      {"the stored CRC off by one bit", diskstream_build(records, crc ^ 1), "CRC-32"},
      {"the stream cut inside block 79", whole.substr(0, whole.size() - 10), "cylinder 79"},
      {"no CRC after block 79", whole.substr(0, whole.size() - 4), "before the image's CRC-32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = verify(c.stream);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    const std::string unpacked = dir.file("unpacked.img");
    // unpack must refuse the same stream with status 1 and must not create the image file.
    EXPECT_EQ(1, setuptool({"unpack", dir.file("setup.exe"), "--output", unpacked}).status);
    EXPECT_FALSE(exists(unpacked)) << "no image from a stream that does not verify";
  }
}

TEST(Inspect, OlderLayoutsAreReadWithoutChangingTheFile) {
  // The archive code converts a "VkCMP2" archive when it closes it; the
  // inspection works on a copy, so the file stays as it was.
  TempDir dir;
  archive_fixtures::Archive a;
  a.host = "host bytes";
  a.layout = archive_fixtures::Layout::kVkCmp2;
  a.members.push_back(archive_fixtures::trailerMember("readme.txt", "hello", false));
  const std::string path = dir.file("old.exe");
  const std::string bytes = archive_fixtures::writeFile(path, a);
  const ProgramResult list = setuptool({"list", path});
  EXPECT_EQ(0, list.status) << list.err;
  EXPECT_NE(std::string::npos, list.out.find("readme.txt")) << list.out;
  // After list, the file's bytes must be exactly as written.
  EXPECT_EQ(bytes, readWholeFile(path));

  // A file with no archive is not an error for list: status 0, empty output and a note on standard
  // error. verify must still fail.
  const ProgramResult none = setuptool({"list", dir.write("plain.exe", "no archive here")});
  EXPECT_EQ(0, none.status);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(std::string::npos, none.err.find("no archive members"));
  EXPECT_NE(0, setuptool({"verify", dir.file("plain.exe")}).status);
}

}  // namespace
