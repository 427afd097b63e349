// The demo boot floppy: a FAT12 volume that real FAT tools accept, with our
// boot code, made the same way every time, and bootable in qemu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/temp_dir.h"
#include "tests/tools/corpus.h"
#include "tests/tools/qemu_boot.h"
#include "tests/tools/run_program.h"

namespace {

const std::string kImage = TARNWELL_DEMO_FLOPPY;
const std::string kSource = TARNWELL_BOOT_SOURCE;

unsigned get16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

TEST(DemoFloppy, BootSectorDescribesA144MbDisk) {
  const Bytes image = fileBytes(kImage);
  ASSERT_EQ(1474560u, image.size());
  EXPECT_EQ(512u, get16(image, 11));
  EXPECT_EQ(2880u, get16(image, 19));
  EXPECT_EQ(0xF0, image[21]);
  EXPECT_EQ(18u, get16(image, 24));
  EXPECT_EQ(2u, get16(image, 26));
  EXPECT_EQ(0x55, image[510]);
  EXPECT_EQ(0xAA, image[511]);
  // Both FATs start with the media byte.
  EXPECT_EQ(0xF0, image[512]);
  EXPECT_EQ(0xF0, image[512 * 10]);
}

TEST(DemoFloppy, FatToolsReadTheVolume) {
  const ProgramResult fsck = runProgram({"fsck.fat", "-n", kImage}, "");
  EXPECT_EQ(0, fsck.status) << fsck.out << fsck.err;
  const ProgramResult type = runProgram({"mtype", "-i", kImage, "::README.TXT"}, "", 60, {"MTOOLS_SKIP_CHECK=1"});
  ASSERT_EQ(0, type.status) << type.err;
  EXPECT_EQ(readWholeFile(TARNWELL_BOOT_README), type.out);
  EXPECT_NE(std::string::npos, type.out.find("Tarnwell " TARNWELL_VERSION ".")) << "the version of the build";
  const ProgramResult dir = runProgram({"mdir", "-i", kImage, "::"}, "", 60, {"MTOOLS_SKIP_CHECK=1"});
  EXPECT_NE(std::string::npos, dir.out.find("TARNWELL")) << dir.out;
  EXPECT_NE(std::string::npos, dir.out.find("Serial Number is 1107-A001")) << dir.out;
}

// The whole chain again, from the assembler source to the image.
TEST(DemoFloppy, SameSourcesSameImage) {
  TempDir dir;
  const std::string again = dir.file("again.img");
  const std::string bootsect = dir.file("boot.bin");
  const ProgramResult nasm = runProgram(
      {"nasm", "-f", "bin", "-DTARNWELL_VERSION=\"" TARNWELL_VERSION "\"", "-o", bootsect, kSource + "/bootsect.asm"},
      "");
  ASSERT_EQ(0, nasm.status) << nasm.err;
  const ProgramResult r = runProgram(
      {TARNWELL_MKFLOPPY, "--boot", bootsect, "--file", "README.TXT=" TARNWELL_BOOT_README, "--output", again},
      dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(readWholeFile(again) == readWholeFile(kImage));
  struct stat a = {}, b = {};
  ASSERT_EQ(0, stat(again.c_str(), &a));
  ASSERT_EQ(0, stat(kImage.c_str(), &b));
  EXPECT_EQ(a.st_mtime, b.st_mtime);
  EXPECT_EQ(1767268800, a.st_mtime);  // the volume's time, 2026-01-01 12:00:00 UTC
}

TEST(DemoFloppy, MkfloppyRefusesWhatIsNotA144MbBootSector) {
  TempDir dir;
  std::string boot = std::string(readWholeFile(kImage), 0, 512);
  struct Case {
    const char* what;
    std::size_t at;
    char value;
  } cases[] = {{"no 55 AA", 510, 0}, {"media byte F8", 21, static_cast<char>(0xF8)}, {"9 sectors per track", 24, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = boot;
    bad[c.at] = c.value;
    const std::string out = dir.file("bad.img");
    const ProgramResult r =
        runProgram({TARNWELL_MKFLOPPY, "--boot", dir.write("bad.bin", bad), "--output", out}, dir.path());
    EXPECT_NE(0, r.status);
    EXPECT_FALSE(r.err.empty());
    struct stat st {};
    EXPECT_NE(0, stat(out.c_str(), &st)) << "no image may be left behind";
  }
}

TEST(DemoFloppy, BootsInQemu) { EXPECT_EQ("Tarnwell Setup disk booted\r\n", bootSerialOutput(kImage)); }

}  // namespace
