// The disk creation job: writes the floppy image carried in setup.exe's own
// archive to the chosen drive, cylinder by cylinder, with the boot sector
// last, and checks the CRC-32 of the whole image.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/diskstream/diskstream.h"
#include "app/jobprogress.h"
#include "app/mainform.h"
#include "archive/ccompressfile.h"
#include "codec/ccompress.h"
#include "floppy/floppydisk.h"
#include "platform/vcl/application.h"
#include "platform/win32/module.h"
#include "support/crc.h"

namespace {
const char* const kOpenFailed =
    "Unable to open drive.\n\nA disk must be present, the drive not in use, and formatted as 1.44mb.";
const char* const kCorrupted = "This setup.exe is corrupted, please download it again.";
const char* const kNoMemory = "Not enough memory.";
const char* const kFormatFailed = "Error formatting.  Please try another disk.";
const char* const kWriteFailed = "Error writing.  Please try another disk.";
const char* const kCrcFailed = "CRC on disk failed.";
const char* const kFormatting = "*Formatting disk while writing*";

// The decimal number at the start of an information line, after its leading
// blanks; conversion stops at the first character that is not a digit. A
// number too large for 32 bits stays at the largest value, which no
// allocation grants.
std::uint32_t leadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(value);
}

void showError(const char* message) { Application->MessageBox(message, "Error", MB_OK); }
}  // namespace

bool TFMainform::CreateDisk() {
  CCompressFile archive;
  CCompress codec;
  CFloppyDisk disk;
  bool success = true;
  FBusy = true;
  FStopRequested = false;

  BYTE* member = nullptr;
  BYTE* cylinder = nullptr;
  BYTE* block = nullptr;
  BYTE bootSector[kDiskSectorSize];
  char text[1024];
  std::uint32_t crc = 0;

  // Every "fail" leaves this block for the common end with success false.
  const auto fail = [&](const char* message) {
    success = false;
    if (message) showError(message);
  };
  do {
    // An empty text gives its terminating NUL, an index no drive accepts.
    const std::string driveText = CBDrive->Text();
    const BYTE drive = static_cast<BYTE>(static_cast<unsigned char>(driveText.c_str()[0]) - 'A');
    if (!disk.cfd_open(drive)) {
      fail(kOpenFailed);
      break;
    }
    if (archive.ccf_open(win32_moduleimage().c_str(), 1) != 0) {
      fail(kCorrupted);
      break;
    }
    if (archive.ccf_getfileinfo(1, text) != 0) {
      fail(kCorrupted);
      break;
    }
    const std::uint32_t size = leadingNumber(text);
    member = new (std::nothrow) BYTE[size];
    if (!member) {
      fail(kNoMemory);
      break;
    }
    cylinder = cfd_allocbuffer(static_cast<WORD>(kDiskCylinderBytes));
    block = cfd_allocbuffer(static_cast<WORD>(kDiskMaxRecordBytes));
    if (!cylinder || !block) {
      fail(kNoMemory);
      break;
    }
    if (archive.ccf_getfilename(1, text) != 0 || archive.ccf_extractfiletomemory(text, member, size) != 0) {
      fail(kCorrupted);
      break;
    }
    // The stream declares no count or total, so a damaged member is caught
    // here, before anything is written: 80 records, each at most a block
    // buffer long and framed to decode to one whole cylinder, and the CRC,
    // all inside the member.
    if (!diskstream_checklayout(member, size)) {
      fail(kCorrupted);
      break;
    }
    CDiskStreamReader stream(member, size);  // reads from offset 10, past the signature

    // A disk without a 1.44 MB boot sector is always formatted; the ticked
    // box stays ticked when the wizard comes back to the drive page.
    if (!disk.cfd_checkmedia()) CBFormat->SetChecked(true);
    if (CBFormat->Checked()) {
      LFormatStatus->SetCaption(kFormatting);
      disk.cfd_prepareformat();
    }

    crc_begin(crc);
    bool failed = false;
    const auto started = std::chrono::steady_clock::now();
    for (std::uint32_t c = 0; c < kDiskCylinders && !FStopRequested; ++c) {
      PBStatus->SetPosition(static_cast<int>(c * 100 / kDiskCylinders));
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
      LCylinderStatus->SetCaption(jobProgressText(c, elapsed.count()));
      Application->ProcessMessages();

      const std::uint8_t* record = nullptr;
      std::uint32_t length = 0;
      if (!stream.nextRecord(record, length)) {  // kept out by the layout check
        fail(kCorrupted);
        failed = true;
        break;
      }
      std::memcpy(block, record, length);
      if (codec.ccm_decompressmemory(block, cylinder, 0, static_cast<std::int32_t>(length), 0, kDiskCylinderBytes) !=
          0) {
        // The codec has shown its own report already.
        std::fputs("Error Decompressing.\n", stdout);
        std::fflush(stdout);
        fail(nullptr);
        failed = true;
        break;
      }
      crc_update(cylinder, kDiskCylinderBytes, crc);
      if (c == 0) {
        // The boot sector goes out last, so that a disk left half written
        // carries none.
        std::memcpy(bootSector, cylinder, kDiskSectorSize);
        std::memset(cylinder, 0, kDiskSectorSize);
      }
      Application->ProcessMessages();

      if (CBFormat->Checked()) {
        const BYTE cyl = static_cast<BYTE>(c);
        if (!disk.cfd_formattrack(cyl, 0) || !disk.cfd_formattrack(cyl, 1)) {
          fail(kFormatFailed);
          failed = true;
          break;
        }
      }
      Application->ProcessMessages();

      const DWORD first = c * kDiskHeads * kDiskSectorsPerTrack;
      if (!disk.cfd_writesectors(first, kDiskSectorsPerTrack, cylinder)) {
        fail(kWriteFailed);
        failed = true;
        break;
      }
      Application->ProcessMessages();
      if (!disk.cfd_writesectors(first + kDiskSectorsPerTrack, kDiskSectorsPerTrack, cylinder + kDiskTrackBytes)) {
        fail(kWriteFailed);
        failed = true;
        break;
      }
    }
    if (failed) break;

    // A stop seen before a cylinder, or asked for during the last one.
    if (FStopRequested) {
      disk.cfd_close();
      break;
    }

    // The image is checked before the boot sector makes the disk bootable:
    // a disk whose data failed the check must not boot.
    crc_end(crc);
    std::uint32_t stored = 0;
    stream.storedCrc(stored);  // inside the member: the layout check saw to it
    if (crc != stored) {
      fail(kCrcFailed);
      break;
    }

    std::memcpy(cylinder, bootSector, kDiskSectorSize);
    if (!disk.cfd_writesectors(0, 1, cylinder)) {
      fail(kWriteFailed);
      break;
    }
    PBStatus->SetPosition(100);
    disk.cfd_close();
  } while (false);

  if (FStopRequested) success = false;
  FBusy = false;
  FStopRequested = false;
  PBStatus->SetPosition(0);
  LCylinderStatus->SetCaption("");
  delete[] member;
  if (cylinder) cfd_freebuffer(cylinder);
  if (block) cfd_freebuffer(block);
  if (archive.opened) archive.ccf_close();
  return success;  // the disk object closes a drive still open as it goes
}
