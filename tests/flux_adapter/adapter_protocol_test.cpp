// The host side of the adapter's protocol: its flux stream and answers, and
// the tty, against the emulated adapter on a pseudo-terminal.
#include "platform/fluxadapter/adapter_protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/fluxadapter/adapter_stream.h"
#include "platform/linux/flux_tty.h"
#include "tests/flux_adapter/emulated_adapter.h"

namespace {

TEST(FluxStream, IntervalsOfEveryLengthComeBackAsWritten) {
  // One byte, the two-byte forms at both ends, a space opcode, the 28-bit top.
  const std::vector<std::uint32_t> intervals = {1, 144, 249, 250, 251, 504, 505, 1524, 1525, 100000, (1u << 28) - 1};
  std::vector<std::uint32_t> withPlaceholder = intervals;
  withPlaceholder.push_back(7200);
  const std::vector<std::uint8_t> stream = fluxadapter_encodewrite(withPlaceholder);
  ASSERT_EQ(stream.back(), 0);
  const FluxStreamRead read = fluxadapter_decoderead(stream.data(), stream.size());
  EXPECT_TRUE(read.ended);
  EXPECT_TRUE(read.wellFormed);
  EXPECT_EQ(read.intervals, withPlaceholder);
}

TEST(FluxStream, EncodingOfEachRange) {
  struct Case {
    std::uint32_t ticks;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {1, {1}},
      {249, {249}},
      {250, {250, 1}},
      {1524, {254, 255}},
      // 1,525 = a space of 1,276 and 249: 1,276 as four 7-bit groups.
      {1525, {0xFF, 2, 1 | (1276 << 1 & 0xFF), 1 | (1276 >> 6 & 0xFF), 1, 1, 249}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> want = c.bytes;
    want.push_back(0);
    EXPECT_EQ(fluxadapter_encodewrite({c.ticks}), want) << c.ticks;
  }
  EXPECT_EQ(fluxadapter_encodewrite({0, 5}), (std::vector<std::uint8_t>{5, 0})) << "a zero interval is left out";
}

TEST(FluxStream, IndexPulsesAndSpacesOfARead) {
  // 100 ticks, then 300 ticks of space, an index 20 ticks after that, then
  // a flux 50 ticks after the space: 350 ticks after the first flux.
  const std::vector<std::uint8_t> stream = {
      100, 0xFF, 2, 1 | (300 << 1 & 0xFF), 1 | (300 >> 6), 1, 1, 0xFF, 1, 1 | (20 << 1), 1, 1, 1, 50, 0};
  const FluxStreamRead read = fluxadapter_decoderead(stream.data(), stream.size());
  ASSERT_TRUE(read.ended);
  EXPECT_EQ(read.intervals, (std::vector<std::uint32_t>{100, 350}));
  ASSERT_EQ(read.indexes.size(), 1u);
  EXPECT_EQ(read.indexes[0].interval, 1u);
  EXPECT_EQ(read.indexes[0].ticksAfter, 320u);
}

TEST(FluxStream, DamagedStreamsAreToldAndReadInBounds) {
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {0xFF, 1, 3},              // an index cut short
      {0xFF, 9, 1, 1, 1, 1, 0},  // an unknown opcode
      {252},                     // a two-byte interval cut short
  };
  for (const auto& bytes : damaged) {
    const FluxStreamRead read = fluxadapter_decoderead(bytes.data(), bytes.size());
    EXPECT_FALSE(read.wellFormed && read.ended);
  }
}

TEST(FluxAdapterAnswers, EachAcknowledgementHasItsCause) {
  struct Case {
    std::uint8_t ack;
    int error;
    const char* words;
  };
  const Case cases[] = {
      {fluxack::kWriteProtected, EROFS, "the disk is write-protected"},
      {fluxack::kNoIndex, ENOMEDIUM, "no disk in the drive (no index pulse)"},
      {fluxack::kNoTrack0, ENODEV, "no drive on the adapter's unit 0"},
      {fluxack::kFluxUnderflow, EIO, "the adapter could not keep up (flux underflow)"},
      {fluxack::kFluxOverflow, EIO, "the adapter could not keep up (flux overflow)"},
      {fluxack::kBadCommand, EPROTO, "the adapter refused a command"},
      {99, EIO, "the adapter answered with error code 99"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fluxadapter_ackerror(c.ack), c.error) << int(c.ack);
    EXPECT_EQ(fluxadapter_ackcause(c.ack, 0), c.words);
  }
}

std::unique_ptr<FluxTty> openTty(const std::string& path) {
  int error = 0;
  std::string cause;
  std::unique_ptr<FluxTty> tty = FluxTty::open(path, &error, &cause);
  EXPECT_TRUE(tty) << cause;
  return tty;
}

TEST(FluxAdapterOnTty, IdentifiesTheAdapter) {
  EmulatedAdapter emulator;
  std::unique_ptr<FluxTty> tty = openTty(emulator.path());
  ASSERT_TRUE(tty);
  FluxAdapter adapter(*tty);
  AdapterInfo info;
  ASSERT_EQ(adapter.identify(&info), 0) << adapter.cause();
  EXPECT_EQ(info.sampleHz, 72000000u);
  EXPECT_TRUE(info.mainFirmware);
  EXPECT_EQ(info.major, 1u);
  EXPECT_EQ(info.minor, 6u);
  EXPECT_EQ(emulator.count("GetInfo 0"), 1u);
  EXPECT_GE(emulator.count("ClearComms"), 1u) << "the line is cleared before the first command";
}

TEST(FluxAdapterOnTty, ADeviceThatIsNoAdapterIsRefusedAfterTheIdentificationAlone) {
  EmulatedAdapter device({"--not-adapter"});
  std::unique_ptr<FluxTty> tty = openTty(device.path());
  ASSERT_TRUE(tty);
  FluxAdapter adapter(*tty);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(adapter.identify(nullptr), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "a short wait";
  EXPECT_EQ(adapter.cause(), device.path() + " does not answer as a flux adapter");
  tty.reset();
  device.stop();
  std::vector<std::string> received;
  for (const std::string& line : device.log())
    if (line.compare(0, 5, "Bytes") == 0) received.push_back(line);
  EXPECT_EQ(received, (std::vector<std::string>{"Bytes 00 03 00"})) << "GetInfo and nothing after it";
}

TEST(FluxAdapterOnTty, CommandsInTheWrongOrderAndUnitsThatAreNotThere) {
  EmulatedAdapter emulator({"--no-drive"});
  std::unique_ptr<FluxTty> tty = openTty(emulator.path());
  ASSERT_TRUE(tty);
  FluxAdapter adapter(*tty);
  ASSERT_EQ(adapter.identify(nullptr), 0);
  EXPECT_EQ(adapter.select(0), EIO) << "no bus type yet";
  EXPECT_EQ(adapter.cause(), "the adapter has no bus type set");
  ASSERT_EQ(adapter.setBusIbmPc(), 0);
  EXPECT_EQ(adapter.seek(0), EIO) << "no unit selected";
  EXPECT_EQ(adapter.select(2), ENODEV) << "the PC bus has units 0 and 1";
  ASSERT_EQ(adapter.select(0), 0);
  ASSERT_EQ(adapter.motor(0, true), 0);
  EXPECT_EQ(adapter.seek(0), ENODEV);
  EXPECT_EQ(adapter.cause(), "no drive on the adapter's unit 0");
}

TEST(FluxAdapterOnTty, APulledCableIsACleanFailure) {
  EmulatedAdapter emulator({"--pull-at", "3"});
  std::unique_ptr<FluxTty> tty = openTty(emulator.path());
  ASSERT_TRUE(tty);
  FluxAdapter adapter(*tty);
  ASSERT_EQ(adapter.identify(nullptr), 0);
  ASSERT_EQ(adapter.setBusIbmPc(), 0);
  ASSERT_EQ(adapter.select(0), 0);
  ASSERT_EQ(adapter.seek(2), 0) << adapter.cause();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(adapter.seek(3), ENODEV);
  EXPECT_EQ(adapter.cause(), "the flux adapter was disconnected");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(FluxTtyOpen, RefusesWhatIsNoTtyAndATtyHeldByAnother) {
  int error = 0;
  std::string cause;
  EXPECT_FALSE(FluxTty::open("/dev/null", &error, &cause));
  EXPECT_EQ(error, ENOTTY);
  EXPECT_EQ(cause, "/dev/null is not a serial device");

  EmulatedAdapter emulator;
  std::unique_ptr<FluxTty> first = openTty(emulator.path());
  ASSERT_TRUE(first);
  EXPECT_FALSE(FluxTty::open(emulator.path(), &error, &cause));
  EXPECT_EQ(error, EBUSY);
  EXPECT_EQ(cause, emulator.path() + " is in use by another program");
}

}  // namespace
