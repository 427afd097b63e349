// Raw, exclusive access to one 3.5-inch 1.44 MB floppy drive (A: or B:) on
// both Windows families, and the transfer buffers handed to the disk services.
//
// Every operation returns true on success; on failure it returns false and
// leaves a code in `status` (the CFD_ constants below). Nothing here throws or
// shows a message.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"
#include "support/disk_geometry.h"

// Geometry of the one medium supported.
constexpr DWORD CFD_CYLINDERS = kFloppy1440.cylinders;                      // 80
constexpr DWORD CFD_HEADS = kFloppy1440.heads;                              // 2
constexpr DWORD CFD_SECTORSPERTRACK = kFloppy1440.sectorsPerTrack;          // 18
constexpr DWORD CFD_SECTORSIZE = kFloppy1440.sectorSize;                    // 512
constexpr DWORD CFD_SECTORSPERCYLINDER = kFloppy1440.sectorsPerCylinder();  // 36
constexpr DWORD CFD_SECTORS = kFloppy1440.sectors();                        // 2,880
constexpr DWORD CFD_TRACKSIZE = kFloppy1440.trackBytes();                   // 9,216
constexpr DWORD CFD_CYLINDERSIZE = kFloppy1440.cylinderBytes();             // 18,432
constexpr DWORD CFD_DISKSIZE = kFloppy1440.diskBytes();                     // 1,474,560

// Status codes. Below 256 stand 4, 128 and the codes a DOS or BIOS service
// returns (bits 8 to 23 of its EAX: the error code in AH).
enum : WORD {
  CFD_OK = 0,
  CFD_READFAILED = 4,        // NT: reading (or the read-back after a write) failed or differed
  CFD_DEVICEIOFAILED = 128,  // 9x: DeviceIoControl itself failed
  CFD_NOTOPEN = 256,         // the object is not open
  CFD_ALREADYOPEN = 257,     // cfd_open on an open object
  CFD_BADARGUMENT = 258,     // drive, run of sectors, cylinder or head out of range
  CFD_NOBUFFER = 259,        // no transfer buffer was available
  CFD_OPENFAILED = 260,      // opening or locking the drive failed
  CFD_WRITEFAILED = 261,     // NT: writing failed or moved fewer bytes
  CFD_SEEKFAILED = 262,      // NT: positioning failed
  CFD_FORMATFAILED = 263,    // format or set-media-type failed, or bad tracks reported
  CFD_NOTBOOTSECTOR = 264,   // sector 0 is not the boot sector of a 1.44 MB disk
};

class CFloppyDisk {
 public:
  WORD status = CFD_OK;  // outcome of the last operation
  BYTE drive = 0;        // 0 = A:, 1 = B:; meaningful while opened
  bool opened = false;
  HANDLE handle = INVALID_HANDLE_VALUE;  // volume device (NT) or VWIN32 device (9x)
  bool ntfamily;                         // fixed by the constructor

  // Chooses the family from GetVersion; opens nothing.
  CFloppyDisk();
  // Closes the drive when it is still open.
  ~CFloppyDisk();
  CFloppyDisk(const CFloppyDisk&) = delete;
  CFloppyDisk& operator=(const CFloppyDisk&) = delete;

  // Opens drive 0 (A:) or 1 (B:) and locks it for exclusive use.
  bool cfd_open(BYTE drive);
  // Opens a target by the name CreateFileA knows it by (a drive catalogue's
  // id: "\\.\A:", an image file's path) instead of a letter: for writing it
  // is held as cfd_open holds a drive, and a missing image file is made; for
  // reading only (write false) nothing is created and no writer is shut out.
  // NT family only.
  bool cfd_opentarget(const char* name, bool write);
  // Releases the locks and closes the handle; false only when not open.
  bool cfd_close();

  // Sector transfer: a run of count sectors from linear sector first (0 to
  // 2,879), never leaving its track; buffer holds count x 512 bytes.
  // A write is checked afterwards (NT: read back into buffer and compared;
  // 9x: BIOS verify). On the NT family the buffer holds what was read back.
  bool cfd_writesectors(DWORD first, WORD count, void* buffer);
  bool cfd_readsectors(DWORD first, WORD count, void* buffer);
  bool cfd_transfer(DWORD first, WORD count, void* buffer, bool write);
  // Cylinder, sector (1 to 18) and head of linear sector n.
  bool cfd_sectortochs(DWORD n, DWORD* cylinder, BYTE* sector, BYTE* head);

  // Formats one track in the 1.44 MB layout (cylinder 0 to 79, head 0 or 1).
  bool cfd_formattrack(BYTE cylinder, BYTE head);
  // Readies the drive for cfd_formattrack (9x: sets the media type).
  bool cfd_prepareformat();
  // True when sector 0 can be read and is the boot sector of a 1.44 MB disk.
  bool cfd_checkmedia();
  // The boot-sector test on a 512-byte sector image; sets status 264 when it fails.
  bool cfd_checkbootsector(const BYTE* sector);
};

// A heap block of size bytes that passes the 64 KB boundary test, or null.
// The caller releases it with cfd_freebuffer.
BYTE* cfd_allocbuffer(WORD size);
// Releases a block from cfd_allocbuffer (the heap's array release); null is fine.
void cfd_freebuffer(void* block);

// The heap behind cfd_allocbuffer. Tests replace it to place blocks at chosen
// addresses and to fail chosen allocations; null entries restore the heap.
// Returns the allocator in use before.
struct CfdAllocator {
  void* (*allocate)(std::size_t size) = nullptr;  // null on failure
  void (*release)(void* block) = nullptr;
};
CfdAllocator cfd_setallocator_for_testing(const CfdAllocator& allocator);
