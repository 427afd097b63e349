// Whole disks, in the disk creation job's order of calls, on every kind of
// drive the fake machine has (which behaves as the Linux kernel does: page
// cache, unformatted tracks, direct I/O rules), for a blank disk, a 720 KB
// disk and a 1.44 MB disk, with formatting asked for and not.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/disk_geometry.h"
#include "tests/floppy/floppy_fixture.h"

namespace {

constexpr DiskGeometry kFloppy = kFloppy1440;
constexpr std::size_t kCylinder = kFloppy.cylinderBytes();

enum class Drive { kFloppyDriver, kUfiDrive, kUsbDisk, kImageFile };
enum class Disk { kBlank, kFormatted720, kFormatted1440 };

std::string bootSector(char fill) { return withBootFields(std::string(512, fill)); }

std::string theImage() {
  std::string image(kDiskBytes, '\0');
  for (std::size_t i = 0; i < kDiskBytes; ++i) image[i] = static_cast<char>((i * 13 + i / 512) & 0xFF);
  image.replace(0, 512, bootSector('b'));
  return image;
}

struct Outcome {
  bool opened = false;
  bool wrote = false;
  bool formatted = false;  // the job formatted (asked, or the disk needed it)
};

// The disk creation job's calls: open, media check (a disk without a 1.44 MB
// boot sector is always formatted), then per cylinder format head 0 and 1
// and write both tracks, and the boot sector last.
Outcome writeDisk(const std::string& image, bool formatAsked) {
  Outcome outcome;
  CFloppyDisk disk;
  if (!disk.cfd_open(0)) {
    EXPECT_EQ(CFD_OPENFAILED, disk.status);
    return outcome;
  }
  outcome.opened = true;
  bool format = formatAsked;
  if (!disk.cfd_checkmedia()) format = true;
  if (format) disk.cfd_prepareformat();
  outcome.formatted = format;
  BYTE* cylinder = cfd_allocbuffer(kCylinder);
  if (!cylinder) {
    ADD_FAILURE() << "no transfer buffer";
    return outcome;
  }
  bool ok = true;
  for (BYTE c = 0; ok && c < kFloppy.cylinders; ++c) {
    std::memcpy(cylinder, image.data() + c * kCylinder, kCylinder);
    if (c == 0) std::memset(cylinder, 0, kFloppy.sectorSize);
    for (BYTE head = 0; format && ok && head < kFloppy.heads; ++head) ok = disk.cfd_formattrack(c, head);
    EXPECT_TRUE(ok) << "formatting cylinder " << int{c} << ", status " << disk.status;
    for (BYTE head = 0; ok && head < kFloppy.heads; ++head)
      ok = disk.cfd_writesectors(c * kFloppy.sectorsPerCylinder() + head * kFloppy.sectorsPerTrack,
                                 kFloppy.sectorsPerTrack, cylinder + head * kTrackBytes);
    EXPECT_TRUE(ok) << "writing cylinder " << int{c} << ", status " << disk.status;
  }
  if (ok) {
    std::memcpy(cylinder, image.data(), kFloppy.sectorSize);
    ok = disk.cfd_writesectors(0, 1, cylinder);
    EXPECT_TRUE(ok) << "boot sector, status " << disk.status;
  }
  cfd_freebuffer(cylinder);
  EXPECT_TRUE(disk.cfd_close());
  outcome.wrote = ok;
  return outcome;
}

const char* name(Drive d) {
  switch (d) {
    case Drive::kFloppyDriver: return "floppy driver";
    case Drive::kUfiDrive: return "UFI drive";
    case Drive::kUsbDisk: return "USB disk";
    case Drive::kImageFile: return "image file";
  }
  return "?";
}
const char* name(Disk d) {
  switch (d) {
    case Disk::kBlank: return "blank";
    case Disk::kFormatted720: return "720 KB";
    case Disk::kFormatted1440: return "1.44 MB";
  }
  return "?";
}

// The requests a whole disk makes of a device, after the first write: per
// cylinder, with formatting on a device that is filled instead, the two
// fills; then head 0 written and read back, head 1 written and read back;
// at the end the boot sector written and read back.
// fills: formatting fills tracks (a USB disk); ufi: a UFI drive, whose
// read-back sends the last 8 sectors of the disk one by one, as the kernel
// does with its writes there.
std::vector<std::string> expectedRequests(bool fills, bool ufi) {
  std::vector<std::string> out;
  const auto request = [&](char op, std::size_t offset, std::size_t length) {
    out.push_back(std::string(1, op) + " " + std::to_string(offset) + " " + std::to_string(length));
  };
  for (std::size_t c = 0; c < 80; ++c) {
    if (fills) {
      request('W', c * kCylinder, kTrackBytes);
      request('W', c * kCylinder + kTrackBytes, kTrackBytes);
    }
    for (std::size_t head = 0; head < 2; ++head) {
      request('W', c * kCylinder + head * kTrackBytes, kTrackBytes);
      const std::size_t track = c * kCylinder + head * kTrackBytes;
      if (ufi && c == 79 && head == 1) {
        request('R', track, 10 * 512);
        for (std::size_t s = 10; s < 18; ++s) request('R', track + s * 512, 512);
      } else {
        request('R', track, kTrackBytes);
      }
    }
  }
  request('W', 0, 512);
  request('R', 0, 512);
  return out;
}

TEST(WholeDisk, EveryDriveEveryDiskWithAndWithoutFormatting) {
  const std::string image = theImage();
  for (Drive drive : {Drive::kFloppyDriver, Drive::kUfiDrive, Drive::kUsbDisk, Drive::kImageFile})
    for (Disk disk : {Disk::kBlank, Disk::kFormatted720, Disk::kFormatted1440})
      for (bool formatAsked : {false, true}) {
        const std::string label =
            std::string(name(drive)) + ", " + name(disk) + " disk, formatting " + (formatAsked ? "on" : "off");
        SCOPED_TRACE(label);
        TempDir dir;
        FakeDrives machine;
        FakeDrives::Device* device = nullptr;
        std::string before;
        switch (drive) {
          case Drive::kFloppyDriver: device = &machine.addFloppyDriver("/dev/fd0", 0); break;
          case Drive::kUfiDrive:
          case Drive::kUsbDisk:
            device = &machine.addUsbDrive("sdb", 8, 16, disk == Disk::kFormatted720 ? "1440" : "2880", "1",
                                          drive == Drive::kUfiDrive);
            machine.env["TARNWELL_DRIVE_A"] = "/dev/sdb";
            break;
          case Drive::kImageFile: {
            std::string bytes(disk == Disk::kFormatted720 ? kDiskBytes / 2 : kDiskBytes, '\0');
            if (disk == Disk::kFormatted1440) {
              std::fill(bytes.begin(), bytes.end(), 'o');
              bytes.replace(0, 512, bootSector('o'));
            }
            machine.env["TARNWELL_DRIVE_A"] = dir.write("a.img", bytes);
            before = bytes;
            break;
          }
        }
        if (device) {
          if (disk == Disk::kBlank && drive != Drive::kUsbDisk) FakeDrives::makeBlank(*device);
          if (disk == Disk::kFormatted720) FakeDrives::make720(*device);
          if (disk == Disk::kFormatted1440) {
            std::fill(device->data.begin(), device->data.end(), 'o');
            const std::string boot = bootSector('o');
            std::copy(boot.begin(), boot.end(), device->data.begin());
          }
          before.assign(device->data.begin(), device->data.end());
        }

        const Outcome outcome = writeDisk(image, formatAsked);
        const std::string after = device ? std::string(device->data.begin(), device->data.end())
                                         : TempDir::read(machine.env["TARNWELL_DRIVE_A"]);
        EXPECT_FALSE(machine.anyOpen());

        if (disk == Disk::kFormatted720) {
          EXPECT_FALSE(outcome.opened) << "a 720 KB disk is refused";
          EXPECT_TRUE(after == before) << "and left as it was";
          if (device) {
            EXPECT_NE(O_RDWR, device->openFlags & O_ACCMODE) << "never opened for writing";
            for (const FakeDrives::Request& r : device->requests) EXPECT_FALSE(r.write);
            EXPECT_TRUE(device->ufiCommands.empty());
          }
          EXPECT_TRUE(machine.formatted.empty());
          continue;
        }
        ASSERT_TRUE(outcome.opened);
        EXPECT_TRUE(outcome.wrote);
        EXPECT_EQ(formatAsked || disk == Disk::kBlank, outcome.formatted);
        EXPECT_TRUE(after == image) << "the disk equals the image";
        if (!device) continue;

        // Direct, aligned, and never across a track.
        EXPECT_EQ(O_RDWR | O_EXCL | O_DIRECT, device->openFlags & (O_ACCMODE | O_EXCL | O_DIRECT));
        for (const FakeDrives::Request& r : device->requests) {
          EXPECT_TRUE(r.direct && r.aligned) << r.offset << " " << r.length;
          EXPECT_EQ(r.offset / kTrackBytes, (r.offset + r.length - 1) / kTrackBytes) << r.offset << " " << r.length;
        }
        std::vector<std::string> requests;
        bool written = false;
        for (const FakeDrives::Request& r : device->requests) {
          written = written || r.write;
          if (written)
            requests.push_back(std::string(r.write ? "W " : "R ") + std::to_string(r.offset) + " " +
                               std::to_string(r.length));
        }
        EXPECT_EQ(expectedRequests(outcome.formatted && drive == Drive::kUsbDisk, drive == Drive::kUfiDrive), requests);

        // The track formats: on the floppy driver and the UFI drive, each
        // track once, in order, before it is written.
        std::vector<unsigned> tracks;
        if (drive == Drive::kFloppyDriver)
          for (const format_descr& f : machine.formatted) tracks.push_back(f.track * 2 + f.head);
        if (drive == Drive::kUfiDrive)
          for (const FakeDrives::UfiCommand& u : device->ufiCommands)
            if (u.command[0] == 0x04) tracks.push_back(u.command[2] * 2u + (u.parameters[1] & 1u));
        std::vector<unsigned> expected;
        if (outcome.formatted && (drive == Drive::kFloppyDriver || drive == Drive::kUfiDrive))
          for (unsigned t = 0; t < 160; ++t) expected.push_back(t);
        EXPECT_EQ(expected, tracks);
      }
}

}  // namespace
