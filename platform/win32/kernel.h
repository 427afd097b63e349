// Kernel calls of the stand-in layer: version, device handles, raw volume I/O
// and the device controls the floppy code sends.
//
// CreateFileA opens the drive catalogue's ids (platform/catalogue/drive_catalogue.h):
// "\\.\A:" and "\\.\B:" name the two floppy drives (see drive_map.h for
// what they resolve to and what is refused), any other name but a device the
// path of a target the user named, under the same checks; "\\.\vwin32" is the
// emulated VWIN32 device, present only while the 9x family is selected and a
// test has put in its emulation (tests/common/vwin32_emulator.h).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/disk_requests.h"
#include "platform/win32/types.h"

// ---- Version --------------------------------------------------------------

// Bit 31 clear on the NT family (the default), set on the 9x family.
DWORD GetVersion();

// Tests switch the reported family; the 9x family makes "\\.\vwin32" openable
// once a test has put in the device behind it (kernel_object.h).
void win32_select9xfamily_for_testing(bool on);

// Tests read the kernel calls made, in order, one line each: "CreateFileA
// \\.\A:", "CloseHandle", "ReadFile 512", "WriteFile 9216", "SetFilePointer
// 1024", "DeviceIoControl 0x00090018". Null stops the record.
void win32_tracecalls_for_testing(std::vector<std::string>* record);

// ---- Errors ---------------------------------------------------------------

DWORD GetLastError();
void SetLastError(DWORD code);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_SEEK = 25;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_UNRECOGNIZED_MEDIA = 1785;

// ---- Handles and files ----------------------------------------------------

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
// Synchronous only: overlapped must be null.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD size, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD size, DWORD* written, void* overlapped);
// Only FILE_BEGIN with a 32-bit distance and no high part.
DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method);
BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                     void* overlapped);

// ---- Volume controls (NT family) ------------------------------------------

constexpr DWORD FSCTL_LOCK_VOLUME = 0x00090018u;
constexpr DWORD FSCTL_UNLOCK_VOLUME = 0x0009001Cu;
constexpr DWORD FSCTL_DISMOUNT_VOLUME = 0x00090020u;
constexpr DWORD IOCTL_DISK_FORMAT_TRACKS_EX = 0x0007C02Cu;

constexpr DWORD F3_1Pt44_512 = 2;  // MEDIA_TYPE of a 3.5-inch 1.44 MB disk

// The output of IOCTL_DISK_FORMAT_TRACKS_EX is a list of bad track numbers,
// one WORD each; its input is FORMAT_EX_PARAMETERS_18 (disk_requests.h).
using BAD_TRACK_NUMBER = WORD;
