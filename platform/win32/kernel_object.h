// What a handle of the kernel stand-in stands for. Each kind of object answers
// the calls it supports; the others fail with ERROR_INVALID_FUNCTION.
#pragma once

#include <memory>

#include "platform/win32/kernel.h"

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual BOOL read(void* buffer, DWORD size, DWORD* done);
  virtual BOOL write(const void* buffer, DWORD size, DWORD* done);
  virtual DWORD seek(LONG distance);
  virtual BOOL control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
};

// Test seam: what "\\.\vwin32" opens on the 9x family. The program itself
// has nothing there (no build of it runs on that family); the tests put in an
// emulated device (tests/common/vwin32_emulator.h). Null takes it out.
using Vwin32Opener = std::unique_ptr<KernelObject> (*)();
void win32_setvwin32device_for_testing(Vwin32Opener open);
