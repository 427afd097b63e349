// The volume of a drive on a flux adapter, behind the kernel calls the
// floppy code makes (ReadFile, WriteFile, the format control).
//
// Writes go out a whole track at a time as flux (a write of part of a track
// takes the rest from what this volume wrote there, or reads it first), each
// read back and decoded from the medium before it counts as done; a read
// right after a write gets that read-back. A track format only lays down
// what the next write of the track writes anyway, so a format followed by
// the track's write costs nothing more; a track formatted and not written
// is written with the filler byte when the volume closes.
#pragma once

#include <memory>
#include <string>

#include "platform/fluxadapter/adapter_disk.h"
#include "platform/win32/kernel_object.h"

struct DrivePath;
// The drive on a flux adapter that where names (its tty), after the drive
// check: null with *error 0 when where is no character device (another kind
// of target); null with the errno and the words when it is refused or does not
// open.
std::unique_ptr<KernelObject> win32_openfluxtarget(const DrivePath& where, bool write, int* error, std::string* cause);

// Opens unit (0 or 1) of the adapter whose serial device disk came through,
// for writing or reading only. Null with the errno in *error and the words in
// *cause when the adapter or its drive refuses.
std::unique_ptr<KernelObject> win32_openadapter(std::unique_ptr<AdapterDisk> disk, bool write, int* error,
                                                std::string* cause);
