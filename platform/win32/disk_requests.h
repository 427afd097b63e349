// Request blocks of the device controls that the floppy code sends, on both
// platforms: the Windows headers lack the VWIN32 ones (a 9x-family device)
// and declare the track-format input with room for one sector number only.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"
#include "support/disk_geometry.h"

// ---- Track format (NT family) ---------------------------------------------

// Input of IOCTL_DISK_FORMAT_TRACKS_EX for a track of the 1.44 MB disk (18
// sectors): the system's FORMAT_EX_PARAMETERS with its trailing SectorNumber
// array at full length (the system headers declare it SectorNumber[1], 28
// bytes, which would send a short request and write past the structure).
struct FORMAT_EX_PARAMETERS_18 {
  DWORD MediaType;
  DWORD StartCylinderNumber;
  DWORD EndCylinderNumber;
  DWORD StartHeadNumber;
  DWORD EndHeadNumber;
  WORD FormatGapLength;
  WORD SectorsPerTrack;
  WORD SectorNumber[kFloppy1440.sectorsPerTrack];
};
// 60 bytes: 24 fixed, then one sector number for each sector of the track.
static_assert(sizeof(FORMAT_EX_PARAMETERS_18) ==
                      offsetof(FORMAT_EX_PARAMETERS_18, SectorNumber) + kFloppy1440.sectorsPerTrack * sizeof(WORD) &&
                  offsetof(FORMAT_EX_PARAMETERS_18, SectorNumber) == 24,
              "the track-format request is packed as the system reads it");

// ---- VWIN32 device (9x family) --------------------------------------------

constexpr DWORD VWIN32_DIOC_DOS_IOCTL = 1;  // INT 21h
constexpr DWORD VWIN32_DIOC_DOS_INT25 = 2;  // absolute disk read
constexpr DWORD VWIN32_DIOC_DOS_INT26 = 3;  // absolute disk write
constexpr DWORD VWIN32_DIOC_DOS_INT13 = 4;  // BIOS disk services

constexpr DWORD CARRY_FLAG = 0x0001;

// The register block given as both input and output of a VWIN32 request.
struct DIOC_REGISTERS {
  DWORD reg_EBX;
  DWORD reg_EDX;
  DWORD reg_ECX;
  DWORD reg_EAX;
  DWORD reg_EDI;
  DWORD reg_ESI;
  DWORD reg_Flags;
};
static_assert(sizeof(DIOC_REGISTERS) == 28, "DIOC_REGISTERS is 28 bytes");

// Packet of the INT 25h/26h request form CX = 0xFFFF (10 bytes, packed).
#pragma pack(push, 1)
struct DISKIO {
  DWORD diStartSector;
  WORD diSectors;
  DWORD diBuffer;  // 32-bit address, see win32_address32
};
#pragma pack(pop)
static_assert(sizeof(DISKIO) == 10, "DISKIO is 10 bytes");

// A 32-bit register or packet field cannot hold a 64-bit pointer: the address
// table gives it a 32-bit stand-in value that the device turns back into the
// pointer. On a 32-bit build both are plain casts.
DWORD win32_address32(const void* pointer);
void* win32_pointer(DWORD address32);
