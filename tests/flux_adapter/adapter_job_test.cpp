// setup.exe in script mode on a drive on the emulated adapter: the whole
// disk written as flux and read back, verified, and each fault of the drive
// ending the job cleanly with its cause.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/flux_adapter/emulated_adapter.h"

namespace {

constexpr std::size_t kTrackBytes = 18 * 512;

struct SetupRun {
  int status = -1;
  std::string output;
};

SetupRun setup(const std::vector<std::string>& args) {
  std::string command = SETUP_EXE;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1 </dev/null";
  SetupRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string image() { return TempDir::read(DEMO_IMAGE); }

TEST(AdapterJob, TheDiskIsWrittenExactlyOnEveryDrive) {
  TempDir dir;
  // A disk that already holds the image, and a drive 2 % fast or slow with
  // jitter: each ends with the image, as the emulator's own decoder reads it.
  const std::vector<std::vector<std::string>> drives = {
      {}, {"--image", DEMO_IMAGE}, {"--speed", "2", "--jitter", "120"}, {"--speed", "-2", "--jitter", "120"}};
  for (const auto& options : drives) {
    EmulatedAdapter emulator(options);
    const SetupRun run = setup({"--write", emulator.path(), "--yes"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("was written and checked"), std::string::npos) << run.output;
    emulator.stop();
    EXPECT_TRUE(emulator.dump() == image()) << (options.empty() ? "blank" : options[0]);
  }
}

TEST(AdapterJob, RefusedDrivesAreNotWritten) {
  struct Case {
    std::vector<std::string> options;
    const char* cause;
  };
  const Case cases[] = {
      // The cause as a sentence of its own, after the drive's.
      {{"--write-protected"}, "1.44mb. The disk is write-protected"},
      {{"--no-disk"}, "1.44mb. No disk in the drive (no index pulse)"},
      {{"--no-drive"}, "1.44mb. No drive on the adapter's unit 0"},
  };
  for (const Case& c : cases) {
    EmulatedAdapter emulator(c.options);
    const SetupRun run = setup({"--write", emulator.path(), "--yes"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Unable to open drive."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
    emulator.stop();
    EXPECT_EQ(emulator.count("WriteFlux"), 0u) << c.options[0];
  }
}

TEST(AdapterJob, ATrackThatDoesNotStickFailsTheJobThereWithoutABootSector) {
  EmulatedAdapter emulator({"--stuck", "7.1"});
  const SetupRun run = setup({"--write", emulator.path(), "--yes"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Error writing."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Cylinder 7, head 1: "), std::string::npos) << run.output;
  emulator.stop();
  const std::string disk = emulator.dump(), wanted = image();
  EXPECT_EQ(disk.substr(0, 512), std::string(512, '\0')) << "no boot sector";
  EXPECT_EQ(disk.substr(512, 15 * kTrackBytes - 512), wanted.substr(512, 15 * kTrackBytes - 512))
      << "the tracks before it are written";
  EXPECT_EQ(emulator.count("Seek 8"), 0u) << "nothing after the track that failed";
}

TEST(AdapterJob, APulledCableEndsTheJobWithItsCause) {
  EmulatedAdapter emulator({"--pull-at", "20"});
  const SetupRun run = setup({"--write", emulator.path(), "--yes"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Error writing."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the flux adapter was disconnected"), std::string::npos) << run.output;
}

TEST(AdapterJob, CtrlCStopsAfterACylinderWithoutABootSector) {
  EmulatedAdapter emulator;
  const std::string command = std::string(SETUP_EXE) + " --write '" + emulator.path() + "' --yes";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once a few cylinders are written.
  for (int i = 0; i < 200 && emulator.count("Seek 5") == 0; ++i) usleep(50000);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  emulator.stop();
  EXPECT_EQ(emulator.count("Motor 0 0"), 1u) << "the drive is stopped";
  EXPECT_EQ(emulator.dump().substr(0, 512), std::string(512, '\0')) << "no boot sector";
}

TEST(AdapterJob, VerifySaysWhetherTheDiskHoldsTheImage) {
  TempDir dir;
  const std::string flux = dir.file("disk.flux");
  {
    EmulatedAdapter writer({"--save", flux});
    ASSERT_EQ(setup({"--write", writer.path(), "--yes"}).status, 0);
  }
  {
    EmulatedAdapter same({"--load", flux, "--speed", "1", "--jitter", "100"});
    const SetupRun run = setup({"--verify", same.path()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("holds the Tarnwell"), std::string::npos) << run.output;
    same.stop();
    EXPECT_EQ(same.count("WriteFlux"), 0u) << "verifying writes nothing";
  }
  // One byte changed in cylinder 40.
  std::string changed = image();
  changed[40 * 2 * kTrackBytes + 700] ^= 0x5A;
  const std::string other = dir.write("other.img", changed);
  EmulatedAdapter differs({"--image", other});
  const SetupRun run = setup({"--verify", differs.path()});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("cylinder 40"), std::string::npos) << run.output;
}

TEST(AdapterJob, ATtyThatIsNoAdapterIsRefusedAfterTheIdentificationAlone) {
  EmulatedAdapter device({"--not-adapter"});
  const SetupRun run = setup({"--write", device.path(), "--yes"});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("does not answer as a flux adapter"), std::string::npos) << run.output;
  device.stop();
  std::size_t received = 0;
  for (const std::string& line : device.log())
    if (line.compare(0, 5, "Bytes") == 0) {
      EXPECT_EQ(line, "Bytes 00 03 00") << "GetInfo and nothing else";
      ++received;
    }
  EXPECT_GE(received, 1u);
}

}  // namespace
