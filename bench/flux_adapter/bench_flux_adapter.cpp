// setup.exe --write on a drive on the emulated flux adapter, whose virtual
// clock counts what a real drive at 300 rpm would take: seeks, spin-up, the
// wait for the index and every revolution written or read. Reported:
//   revolutions            for the whole job, from the first command to the last
//   revs_per_cylinder      the same over the 80 cylinders (spin-up, timing the
//                          drive, the media check and the boot sector's second
//                          write of track 0 included)
//   drive_seconds          the whole job's time on a real drive
//   writes, reads          flux writes and reads (one each a track, and the
//                          boot sector's track once more)
// The goal: at most 5 revolutions a cylinder, under 80 s a disk.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/flux_adapter/emulated_adapter.h"

namespace {

void BM_WriteDiskOnAdapter(benchmark::State& state) {
  double revolutions = 0, writes = 0, reads = 0;
  for (auto _ : state) {
    EmulatedAdapter emulator;
    const std::string command = std::string(SETUP_EXE) + " --write " + emulator.path() + " --yes >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("setup.exe did not write the disk");
      return;
    }
    emulator.stop();
    revolutions = emulator.stat("revolutions");
    writes = emulator.stat("writes");
    reads = emulator.stat("reads");
  }
  state.counters["revolutions"] = revolutions;
  state.counters["revs_per_cylinder"] = revolutions / 80;
  state.counters["drive_seconds"] = revolutions * 0.2;
  state.counters["writes"] = writes;
  state.counters["reads"] = reads;
}
BENCHMARK(BM_WriteDiskOnAdapter)->Unit(benchmark::kSecond)->Iterations(1);

void BM_VerifyDiskOnAdapter(benchmark::State& state) {
  double revolutions = 0;
  for (auto _ : state) {
    TempDir dir;
    const std::string flux = dir.file("disk.flux");
    {
      EmulatedAdapter writer({"--save", flux});
      if (std::system((std::string(SETUP_EXE) + " --write " + writer.path() + " --yes >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("setup.exe did not write the disk");
        return;
      }
    }
    EmulatedAdapter emulator({"--load", flux});
    if (std::system((std::string(SETUP_EXE) + " --verify " + emulator.path() + " >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError("the disk did not verify");
      return;
    }
    emulator.stop();
    revolutions = emulator.stat("revolutions");
  }
  state.counters["revolutions"] = revolutions;
  state.counters["revs_per_cylinder"] = revolutions / 80;
  state.counters["drive_seconds"] = revolutions * 0.2;
}
BENCHMARK(BM_VerifyDiskOnAdapter)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
