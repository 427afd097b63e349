// The disk job on an image file, before and after it became a component:
//   Before*  the wizard's loop as it stood (copied here as the baseline):
//            the record copied into the block buffer, decoded into the
//            cylinder buffer, added to the CRC, written head by head
//   After*   the same through DiskJob and ArchiveImageSource
// Write* run the whole job on an image file (every track read back);
// Decode* only decode the 80 cylinders, where a copy more would show.
// setup.exe of the build is the program whose archive is read.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "app/diskstream/diskstream.h"
#include "app/job/disk_job.h"
#include "app/job/open_target.h"
#include "app/job/source/image_source.h"
#include "archive/ccompressfile.h"
#include "codec/ccompress.h"
#include "floppy/floppydisk.h"
#include "platform/win32/module.h"
#include "support/crc.h"

namespace {
std::string g_drive;

// The member of the program, read the way the job read it before.
struct Member {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t size = 0;
};
bool readMember(Member& m) {
  CCompressFile archive;
  char text[1024];
  if (archive.ccf_open(TARNWELL_SETUP_EXE, 1) != 0 || archive.ccf_getfileinfo(1, text) != 0) return false;
  m.size = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  m.bytes.reset(new std::uint8_t[m.size]);
  const bool ok =
      archive.ccf_getfilename(1, text) == 0 && archive.ccf_extractfiletomemory(text, m.bytes.get(), m.size) == 0;
  archive.ccf_close();
  return ok && diskstream_checklayout(m.bytes.get(), m.size);
}

// The wizard's loop before the component, without the form.
bool writeBefore() {
  Member m;
  CFloppyDisk disk;
  if (!disk.cfd_open(0) || !readMember(m)) return false;
  BYTE* cylinder = cfd_allocbuffer(static_cast<WORD>(kDiskCylinderBytes));
  BYTE* block = cfd_allocbuffer(static_cast<WORD>(kDiskMaxRecordBytes));
  CCompress codec;
  CDiskStreamReader stream(m.bytes.get(), m.size);
  BYTE boot[kDiskSectorSize];
  std::uint32_t crc;
  crc_begin(crc);
  bool ok = disk.cfd_checkmedia() || true;
  for (std::uint32_t c = 0; ok && c < kDiskCylinders; ++c) {
    const std::uint8_t* record;
    std::uint32_t length;
    ok = stream.nextRecord(record, length);
    std::memcpy(block, record, length);
    ok = ok &&
         codec.ccm_decompressmemory(block, cylinder, 0, static_cast<std::int32_t>(length), 0, kDiskCylinderBytes) == 0;
    crc_update(cylinder, kDiskCylinderBytes, crc);
    if (c == 0) {
      std::memcpy(boot, cylinder, kDiskSectorSize);
      std::memset(cylinder, 0, kDiskSectorSize);
    }
    const DWORD first = c * kDiskHeads * kDiskSectorsPerTrack;
    ok = ok && disk.cfd_writesectors(first, kDiskSectorsPerTrack, cylinder) &&
         disk.cfd_writesectors(first + kDiskSectorsPerTrack, kDiskSectorsPerTrack, cylinder + kDiskTrackBytes);
  }
  crc_end(crc);
  std::uint32_t stored = 0;
  stream.storedCrc(stored);
  std::memcpy(cylinder, boot, kDiskSectorSize);
  ok = ok && crc == stored && disk.cfd_writesectors(0, 1, cylinder);
  cfd_freebuffer(cylinder);
  cfd_freebuffer(block);
  return ok;
}

bool writeAfter() {
  const std::unique_ptr<DiskTarget> target = diskjob_targetbyid(catalogue_letterid(0));
  ArchiveImageSource source(TARNWELL_SETUP_EXE);
  JobObserver quiet;
  return DiskJob(*target, source, quiet).write().succeeded();
}

void BM_WriteBefore(benchmark::State& state) {
  for (auto _ : state)
    if (!writeBefore()) state.SkipWithError("the job failed");
  state.SetBytesProcessed(state.iterations() * kDiskImageBytes);
}
void BM_WriteAfter(benchmark::State& state) {
  for (auto _ : state)
    if (!writeAfter()) state.SkipWithError("the job failed");
  state.SetBytesProcessed(state.iterations() * kDiskImageBytes);
}

void BM_DecodeBefore(benchmark::State& state) {
  Member m;
  if (!readMember(m)) return state.SkipWithError("no archive");
  BYTE* cylinder = cfd_allocbuffer(static_cast<WORD>(kDiskCylinderBytes));
  BYTE* block = cfd_allocbuffer(static_cast<WORD>(kDiskMaxRecordBytes));
  CCompress codec;
  for (auto _ : state) {
    CDiskStreamReader stream(m.bytes.get(), m.size);
    for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
      const std::uint8_t* record;
      std::uint32_t length;
      stream.nextRecord(record, length);
      std::memcpy(block, record, length);
      codec.ccm_decompressmemory(block, cylinder, 0, static_cast<std::int32_t>(length), 0, kDiskCylinderBytes);
      benchmark::DoNotOptimize(cylinder[0]);
    }
  }
  state.SetBytesProcessed(state.iterations() * kDiskImageBytes);
  cfd_freebuffer(cylinder);
  cfd_freebuffer(block);
}
void BM_DecodeAfter(benchmark::State& state) {
  ArchiveImageSource source(TARNWELL_SETUP_EXE);
  if (source.open() != SourceStatus::kOk || source.load() != SourceStatus::kOk)
    return state.SkipWithError("no archive");
  BYTE* cylinder = cfd_allocbuffer(static_cast<WORD>(kDiskCylinderBytes));
  BYTE* block = cfd_allocbuffer(static_cast<WORD>(kDiskMaxRecordBytes));
  for (auto _ : state)
    for (std::uint32_t c = 0; c < kDiskCylinders; ++c) {
      source.decodeCylinder(c, cylinder, block);
      benchmark::DoNotOptimize(cylinder[0]);
    }
  state.SetBytesProcessed(state.iterations() * kDiskImageBytes);
  cfd_freebuffer(cylinder);
  cfd_freebuffer(block);
}
}  // namespace

BENCHMARK(BM_DecodeBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAfter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBefore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteAfter)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  // Drive A: is an image file of this run, made blank before the first job.
  char dir[] = "/tmp/bench-job-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_drive = std::string(dir) + "/a.img";
  setenv("TARNWELL_DRIVE_A", g_drive.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  unlink(g_drive.c_str());
  rmdir(dir);
  return 0;
}
