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

// The VWIN32 device of the 9x family, emulated (vwin32_emulator.cpp).
std::unique_ptr<KernelObject> vwin32_opendevice();
