// A disk in a drive on the emulated adapter: tracks written as flux, read
// back and decoded, and each fault of the drive told in words.
#include "platform/fluxadapter/adapter_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/flux_tty.h"
#include "tests/flux_adapter/emulated_adapter.h"

namespace {

constexpr std::size_t kTrack = 18 * 512;

std::vector<std::uint8_t> pattern(unsigned cylinder, unsigned head) {
  std::vector<std::uint8_t> data(kTrack);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + cylinder * 13 + head * 101 + (i >> 9));
  return data;
}

std::unique_ptr<AdapterDisk> diskOn(const EmulatedAdapter& emulator) {
  int error = 0;
  std::string cause;
  std::unique_ptr<FluxTty> tty = FluxTty::open(emulator.path(), &error, &cause);
  EXPECT_TRUE(tty) << cause;
  if (!tty) return nullptr;
  return std::make_unique<AdapterDisk>(std::move(tty), 0);
}

TEST(AdapterDisk, TracksAreWrittenReadBackAndReadAgainExactly) {
  EmulatedAdapter emulator;
  std::unique_ptr<AdapterDisk> disk = diskOn(emulator);
  ASSERT_TRUE(disk);
  ASSERT_EQ(disk->open(true), 0) << disk->cause();
  EXPECT_NEAR(disk->revolutionTicks(), 72000000 / 5, 10);
  // The outer and the inner cylinders (precompensated), both heads.
  for (unsigned cylinder : {0u, 1u, 79u})
    for (unsigned head : {0u, 1u}) {
      const std::vector<std::uint8_t> data = pattern(cylinder, head);
      ASSERT_EQ(disk->writeTrack(cylinder, head, data.data()), 0) << disk->cause();
      std::vector<std::uint8_t> read(kTrack);
      std::vector<bool> good;
      ASSERT_EQ(disk->readTrack(cylinder, head, read.data(), &good), 0) << disk->cause();
      EXPECT_EQ(read, data);
      EXPECT_EQ(good, std::vector<bool>(18, true));
    }
  disk.reset();
  emulator.stop();
  EXPECT_EQ(emulator.count("WriteFlux cue=1 terminate=1"), 6u) << "one write a track";
  EXPECT_EQ(emulator.count("Motor 0 0"), 1u) << "the motor is stopped at the end";
  EXPECT_EQ(emulator.count("Deselect"), 1u);
  // The emulator's own plain decoder reads the same sectors.
  const std::string image = emulator.dump();
  ASSERT_EQ(image.size(), 1474560u);
  for (unsigned cylinder : {0u, 1u, 79u})
    for (unsigned head : {0u, 1u}) {
      const std::vector<std::uint8_t> data = pattern(cylinder, head);
      EXPECT_EQ(image.compare((cylinder * 2 + head) * kTrack, kTrack, std::string(data.begin(), data.end())), 0)
          << cylinder << "." << head;
    }
}

TEST(AdapterDisk, SpeedErrorAndJitterStillReadExactly) {
  // Written on one drive, read on another: each at 300 rpm, 2 % fast or slow,
  // with jitter on the reads.
  struct Case {
    const char* writer;
    const char* reader;
    const char* jitterNs;
  };
  const Case cases[] = {{"2", "2", "120"}, {"-2", "-2", "120"}, {"0", "2", "0"}, {"0", "-2", "80"}, {"2", "-2", "60"}};
  for (const Case& c : cases) {
    const std::string label = std::string("written at ") + c.writer + " %, read at " + c.reader + " %";
    TempDir dir;
    const std::string flux = dir.file("disk.flux");
    {
      EmulatedAdapter writer({"--speed", c.writer, "--jitter", c.jitterNs, "--save", flux});
      std::unique_ptr<AdapterDisk> disk = diskOn(writer);
      ASSERT_TRUE(disk);
      ASSERT_EQ(disk->open(true), 0) << disk->cause();
      for (unsigned cylinder : {0u, 79u}) {
        const std::vector<std::uint8_t> data = pattern(cylinder, 1);
        ASSERT_EQ(disk->writeTrack(cylinder, 1, data.data()), 0) << label << ": " << disk->cause();
      }
    }
    EmulatedAdapter reader({"--speed", c.reader, "--jitter", c.jitterNs, "--load", flux});
    std::unique_ptr<AdapterDisk> disk = diskOn(reader);
    ASSERT_TRUE(disk);
    ASSERT_EQ(disk->open(false), 0) << disk->cause();
    for (unsigned cylinder : {0u, 79u}) {
      std::vector<std::uint8_t> read(kTrack);
      EXPECT_EQ(disk->readTrack(cylinder, 1, read.data()), 0) << label << ": " << disk->cause();
      EXPECT_EQ(read, pattern(cylinder, 1)) << label;
    }
  }
}

TEST(AdapterDisk, FaultsOfTheDriveAndTheirCauses) {
  struct Case {
    std::vector<std::string> options;
    bool opens;  // open for writing succeeds
    int error;   // of the open, else of writing track 3.1
    const char* cause;
  };
  const Case cases[] = {
      {{"--write-protected"}, false, EROFS, "the disk is write-protected"},
      {{"--no-disk"}, false, ENOMEDIUM, "no disk in the drive (no index pulse)"},
      {{"--no-drive"}, false, ENODEV, "no drive on the adapter's unit 0"},
      {{"--underflow", "3.1"}, true, EIO, "the adapter could not keep up (flux underflow)"},
      {{"--pull-at", "3"}, true, ENODEV, "the flux adapter was disconnected"},
  };
  for (const Case& c : cases) {
    EmulatedAdapter emulator(c.options);
    std::unique_ptr<AdapterDisk> disk = diskOn(emulator);
    ASSERT_TRUE(disk);
    const int opened = disk->open(true);
    if (!c.opens) {
      EXPECT_EQ(opened, c.error) << c.options[0];
      EXPECT_EQ(disk->cause(), c.cause);
    } else {
      ASSERT_EQ(opened, 0) << c.options[0] << ": " << disk->cause();
      const std::vector<std::uint8_t> data = pattern(3, 1);
      EXPECT_EQ(disk->writeTrack(3, 1, data.data()), c.error) << c.options[0];
      EXPECT_EQ(disk->cause(), c.cause);
    }
    disk.reset();
    emulator.stop();
    if (c.error == EROFS) {
      EXPECT_EQ(emulator.count("WriteFlux"), 0u) << "nothing is sent to write";
    }
  }
}

TEST(AdapterDisk, ATrackWhoseWritesDoNotStickFailsWithWhatWasRead) {
  EmulatedAdapter emulator({"--stuck", "5.0"});
  std::unique_ptr<AdapterDisk> disk = diskOn(emulator);
  ASSERT_TRUE(disk);
  ASSERT_EQ(disk->open(true), 0) << disk->cause();
  const std::vector<std::uint8_t> data = pattern(5, 0);
  EXPECT_EQ(disk->writeTrack(5, 0, data.data()), EIO);
  EXPECT_FALSE(disk->cause().empty());
  EXPECT_EQ(disk->writeTrack(5, 1, data.data()), 0) << "the other head writes";
  disk.reset();
  emulator.stop();
  EXPECT_EQ(emulator.count("WriteFlux"), 3u) << "the bad track is written a second time before it fails";
}

TEST(AdapterDisk, AReadOfABlankTrackSaysWhatIsMissing) {
  EmulatedAdapter emulator;
  std::unique_ptr<AdapterDisk> disk = diskOn(emulator);
  ASSERT_TRUE(disk);
  ASSERT_EQ(disk->open(false), 0) << disk->cause();
  std::vector<std::uint8_t> read(kTrack, 0x55);
  std::vector<bool> good;
  EXPECT_EQ(disk->readTrack(10, 0, read.data(), &good), EIO);
  EXPECT_FALSE(disk->cause().empty());
  EXPECT_EQ(good, std::vector<bool>(18, false));
  EXPECT_EQ(read, std::vector<std::uint8_t>(kTrack, 0));
}

}  // namespace
